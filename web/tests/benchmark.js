// How fast the simulated PC runs in the page against the Linux program: the
// FAKEFAIL halt prompt for TICKS ticks (1,000,000 by default), in
// WebAssembly in headless Chromium (the page's own code, in steps of 200
// ticks as its "fast" switch takes them) and in node, and natively
// (halt_prompt_benchmark). It prints the ticks a second of each; a benchmark,
// so it asserts nothing about them.
//
// node benchmark.js --page DIR --native FILE [--chromium FILE] [--ticks N]
"use strict";

const fs = require("fs");
const path = require("path");
const { execFileSync } = require("child_process");
const { serve, launch } = require("./chromium.js");

function argument(name, fallback) {
  const at = process.argv.indexOf(name);
  return at >= 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

const pageDir = path.resolve(argument("--page"));
const native = argument("--native");
const chromium = argument("--chromium", process.env.COPTEST_CHROMIUM);
const ticks = Number(argument("--ticks", "1000000"));
const STEP = 200;
const SETTINGS = { profile: "moltrix-386", fpu: "soft", tail: "FAKEFAIL" };

// Runs in node and in the page alike: the ticks a second of one run.
async function measure(CoptestRun, factory, compiled, settings, ticks, step) {
  const run = await CoptestRun.create(factory, compiled, settings);
  run.advance(100); // to the halt prompt
  const started = performance.now();
  for (let done = 0; done < ticks; done += step) run.advance(step);
  return (ticks * 1000) / (performance.now() - started);
}

async function inNode() {
  const factory = require(path.join(pageDir, "coptest.js"));
  const { CoptestRun } = require(path.join(pageDir, "coptest_machine.js"));
  const compiled = await WebAssembly.compile(fs.readFileSync(path.join(pageDir, "coptest.wasm")));
  await measure(CoptestRun, factory, compiled, SETTINGS, ticks / 10, STEP); // the engine's warm-up
  return measure(CoptestRun, factory, compiled, SETTINGS, ticks, STEP);
}

async function inChromium() {
  let puppeteer;
  try {
    puppeteer = require("puppeteer-core");
  } catch (error) {
    return null;
  }
  if (!chromium || !fs.existsSync(chromium)) return null;
  const { server, url } = await serve(pageDir);
  const chrome = await launch(puppeteer, chromium);
  const browser = chrome.browser;
  try {
    const page = await browser.newPage();
    await page.goto(url);
    await page.waitForFunction(() => window.coptestPage && window.coptestPage.readyMs);
    return await page.evaluate(async (source, settings, ticks, step) => {
      const measure = eval(`(${source})`);
      const compiled = await WebAssembly.compileStreaming(fetch("coptest.wasm"));
      const { CoptestRun } = CoptestMachine;
      await measure(CoptestRun, createCoptest, compiled, settings, ticks / 10, step);
      return measure(CoptestRun, createCoptest, compiled, settings, ticks, step);
    }, measure.toString(), SETTINGS, ticks, STEP);
  } finally {
    await chrome.close();
    server.kill();
  }
}

(async () => {
  const nativeOut = execFileSync(native, [String(ticks)], { encoding: "utf8" });
  const nativeRate = Number(nativeOut.trim().split("\n").pop().trim().split(/\s+/)[1]);
  const nodeRate = await inNode();
  const chromiumRate = await inChromium();
  const row = (what, rate) =>
    `  ${what.padEnd(28)}${Math.round(rate).toLocaleString("en").padStart(12)}` +
    `${(rate / nativeRate).toFixed(2).padStart(10)}`;
  console.log(`The halt prompt for ${ticks.toLocaleString("en")} ticks:`);
  console.log(`  ${"".padEnd(28)}${"ticks/s".padStart(12)}${"× native".padStart(10)}`);
  console.log(row("native (Linux program)", nativeRate));
  if (chromiumRate) console.log(row("the page, headless Chromium", chromiumRate));
  else console.log("  the page, headless Chromium: not measured (no Chromium or puppeteer-core)");
  console.log(row("WebAssembly in node", nodeRate));
})().catch((error) => {
  console.error("benchmark:", error);
  process.exit(1);
});
