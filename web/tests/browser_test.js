// The page in headless Chromium, served as it is meant to be (Python's
// http.server on 127.0.0.1), driven through puppeteer-core:
//
// - a table of verdict screens, each checked by its text and by the colours
//   of the canvas's pixels, their reports not paced in real time (one run
//   paced, then fast, then paced again);
// - one drawing loop after those runs, however many there were;
// - one halt-prompt run at the PC's pace: the prompt's line alternates every
//   10 ticks, two tones a blink cycle are scheduled and stop at the first
//   key, F10 shows the prompt again (its button too, after which Space,
//   Enter and letters reach the PC, not the button), F1 runs the test again,
//   and the exit sequence ends the run with DOS return code 0, its report
//   paced in real time although "fast" was ticked and unticked in between;
// - the page's size and load time, printed (measured, not asserted);
// - a screenshot of the page.
//
// node browser_test.js --page DIR --chromium FILE --screenshot FILE.png
// The exit sequence comes from COPTEST_EXIT_SEQUENCE, as the build has it;
// it is typed, never printed.
"use strict";

const fs = require("fs");
const path = require("path");
const { serve, launch } = require("./chromium.js");
const { pageSize } = require("./page_size.js");

const SKIP = 77;

function argument(name) {
  const at = process.argv.indexOf(name);
  return at >= 0 && at + 1 < process.argv.length ? process.argv[at + 1] : null;
}

let puppeteer;
try {
  puppeteer = require("puppeteer-core");
} catch (error) {
  console.log("browser_test: puppeteer-core is not installed (scripts/setup.sh installs it); skipped");
  process.exit(SKIP);
}

const page_dir = path.resolve(argument("--page"));
const chromium = argument("--chromium") || process.env.COPTEST_CHROMIUM;
const screenshot = argument("--screenshot");
const exitSequence = process.env.COPTEST_EXIT_SEQUENCE;
if (!chromium || !fs.existsSync(chromium)) {
  console.log("browser_test: no Chromium (set COPTEST_CHROMIUM); skipped");
  process.exit(SKIP);
}
if (!/^[A-Z]{5}$/.test(exitSequence || "")) {
  console.error("browser_test: COPTEST_EXIT_SEQUENCE must hold the build's five letters");
  process.exit(2);
}

const failures = [];
function check(condition, what) {
  if (!condition) failures.push(what);
  return condition;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(what, test, timeoutMs = 10000, everyMs = 20) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await sleep(everyMs);
  }
}

// ---------------------------------------------------------------- page helpers

async function choose(page, settings) {
  await page.evaluate((s) => {
    const set = (id, value) => {
      const element = document.getElementById(id);
      if (element.type === "checkbox") element.checked = value;
      else element.value = value;
      element.dispatchEvent(new Event("change"));
    };
    set("profile", s.profile);
    set("fpu", s.fpu);
    set("sa", s.tail.includes("SA"));
    set("fakefail", s.tail.includes("FAKEFAIL"));
    set("no-video-bios", false);
    set("fast", s.fast);
    set("mute", false);
  }, settings);
  await page.click("#run");
  await waitFor("the run to start", () =>
    page.evaluate(() => !!window.coptestPage.run() && window.coptestPage.run().ticks() >= 0));
}

// The run's screen (cells and text) and the canvas's pixels, at one moment.
function snapshot(page) {
  return page.evaluate(() => {
    const run = window.coptestPage.run();
    const view = window.coptestPage.view;
    const screen = run.screen();
    // The screen as the page shows it after the end is the one the
    // operator last saw; draw what is shown now, then read it back.
    view.show(run.ended() ? run.screen() : screen);
    view.draw(performance.now());
    const canvas = document.getElementById("screen");
    const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    return {
      columns: screen.columns,
      rows: screen.rows,
      cursor: screen.cursorVisible ? [screen.cursorColumn, screen.cursorRow] : null,
      cells: Array.from(screen.cells),
      text: run.screenText(),
      width: canvas.width,
      height: canvas.height,
      pixelData: Array.from(pixels),
      blinkLit: view.blinkLit,
      verdict: document.getElementById("verdict").textContent,
      status: document.getElementById("status").textContent,
    };
  });
}

// A cell is 9 pixels wide for the 8-pixel VGA font, as a VGA and the
// screenshots draw text.
function cellWidth(font) {
  return font.width === 8 ? 9 : font.width;
}

// Every pixel of every cell must be the cell's foreground where the font's
// glyph is set and its background elsewhere; the ninth column repeats the
// eighth for C0h to DFh and is background for the rest (a blinking
// character is its background while unlit; the cursor's cell is left out).
function checkPixels(name, shot, font) {
  check(shot.width === shot.columns * cellWidth(font),
        `${name}: the canvas is ${shot.width} pixels wide for ${shot.columns} columns`);
  const glyphs = Buffer.from(font.glyphs, "base64");
  const rowBytes = Math.ceil(font.width / 8);
  let wrong = 0;
  let first = "";
  for (let row = 0; row < shot.rows; ++row) {
    for (let column = 0; column < shot.columns; ++column) {
      if (shot.cursor && shot.cursor[0] === column && shot.cursor[1] === row) continue;
      const at = 2 * (row * shot.columns + column);
      const character = shot.cells[at];
      const attribute = shot.cells[at + 1];
      const hidden = (attribute & 0x80) !== 0 && !shot.blinkLit;
      for (let y = 0; y < font.height; ++y) {
        for (let x = 0; x < cellWidth(font); ++x) {
          const fx = x < font.width ? x : character >= 0xc0 && character <= 0xdf ? font.width - 1 : -1;
          const bits = fx < 0 ? 0 : glyphs[character * rowBytes * font.height + y * rowBytes + (fx >> 3)];
          const on = !hidden && (bits & (0x80 >> (fx & 7))) !== 0;
          const want = font.palette[on ? attribute & 0x0f : (attribute >> 4) & 0x07];
          const p = 4 * ((row * font.height + y) * shot.width + column * cellWidth(font) + x);
          const got = shot.pixelData.slice(p, p + 3);
          if (got[0] !== want[0] || got[1] !== want[1] || got[2] !== want[2]) {
            if (wrong++ === 0) first = `cell ${column},${row} pixel ${x},${y}: ${got} for ${want}`;
          }
        }
      }
    }
  }
  check(wrong === 0, `${name}: ${wrong} canvas pixels are not the cells' colours (first: ${first})`);
}

// The colour at the middle of a cell's background (its top-left pixel is
// background in every glyph of the VGA font).
function cellBackground(shot, font, column, row) {
  const p = 4 * (row * font.height * shot.width + column * cellWidth(font));
  return shot.pixelData.slice(p, p + 3).join(",");
}

// A lit pixel of the glyph in a cell, if the glyph has one.
function cellForeground(shot, font, column, row) {
  const glyphs = Buffer.from(font.glyphs, "base64");
  const rowBytes = Math.ceil(font.width / 8);
  const character = shot.cells[2 * (row * shot.columns + column)];
  for (let y = 0; y < font.height; ++y) {
    for (let x = 0; x < font.width; ++x) {
      if (glyphs[(character * font.height + y) * rowBytes + (x >> 3)] & (0x80 >> (x & 7))) {
        const p = 4 * ((row * font.height + y) * shot.width + column * cellWidth(font) + x);
        return shot.pixelData.slice(p, p + 3).join(",");
      }
    }
  }
  return null;
}

function findText(shot, text) {
  const lines = shot.text.split("\n");
  for (let row = 0; row < lines.length; ++row) {
    // The rows are UTF-8 of code page 437: columns are characters.
    const column = Array.from(lines[row]).join("").indexOf(text);
    if (column >= 0) return { column: Array.from(lines[row].slice(0, column)).length, row };
  }
  return null;
}

const GREY = "170,170,170";
const BLACK = "0,0,0";
const BRIGHT_WHITE = "255,255,255";

// ---------------------------------------------------------------- the tests

const VERDICTS = [
  {
    name: "pass",
    settings: { profile: "moltrix-386", fpu: "soft", tail: "SA" },
    texts: ["MOLTRIX (386)", "80387 PRESENT", "0003628800.0 P 9 P 0.0000002755"],
    verdict: "verdict: pass; 80387 present, F marks: none (pass path,",
    bright: "80387 PRESENT",
  },
  {
    name: "the 286 profile",
    settings: { profile: "zefran-286", fpu: "soft", tail: "SA" },
    texts: ["ZEFRAN (286)", "80287 PRESENT"],
    verdict: "verdict: pass; 80287 present, F marks: none (pass path,",
    bright: "80287 PRESENT",
  },
  {
    name: "no coprocessor",
    settings: { profile: "veltra", fpu: "absent", tail: "SA" },
    texts: ["VELTRA", "NO 8087 PRESENT IN THIS SYSTEM"],
    verdict: "verdict: no coprocessor; no 8087 answered (absent path,",
    bright: "NO 8087 PRESENT",
  },
  {
    name: "a fault model",
    settings: { profile: "moltrix-386", fpu: "div-ulp", tail: "SA" },
    texts: ["0000000024.0 P 3 F 0.0416666720", "80387 PROCESSOR HAS FAILED CALCULATION TEST!!"],
    running: "Verdict: fail",
    verdict: "verdict: fail; 80387 present, F marks: 3:PF (row:n! 1/n!) (interrupted,",
    bright: "80387 PROCESSOR HAS FAILED",
  },
  {
    name: "FAKEFAIL",
    settings: { profile: "nimbra", fpu: "soft", tail: "SA FAKEFAIL" },
    pacedFirst: true, // a tick at the PC's pace, fast to the halt prompt, paced again
    texts: ["NIMBRA", "0003628800.0 P 9 P 0.0000002755", "8087 PROCESSOR HAS FAILED CALCULATION TEST!!"],
    running: "Verdict: fake failure",
    verdict: "verdict: fake failure (FAKEFAIL); 8087 present, F marks: none (interrupted,",
    bright: "8087 PROCESSOR HAS FAILED",
  },
];

function setFast(page, on) {
  return page.evaluate((value) => {
    const fast = document.getElementById("fast");
    fast.checked = value;
    fast.dispatchEvent(new Event("change"));
  }, on);
}

async function verdictScreens(page, font) {
  for (const c of VERDICTS) {
    await choose(page, { ...c.settings, fast: !c.pacedFirst });
    if (c.pacedFirst) {
      await waitFor(`${c.name}: a tick at the PC's pace`, () =>
        page.evaluate(() => window.coptestPage.run().ticks() >= 1));
      await setFast(page, true);
    }
    if (c.running) {
      // The halt prompt waits for the operator: the verdict shows meanwhile.
      await waitFor(`${c.name}: the halt prompt`, () =>
        page.evaluate(() => document.getElementById("verdict").textContent));
      check((await page.$eval("#verdict", (e) => e.textContent)) === c.running,
        `${c.name}: the verdict under the running screen is not "${c.running}"`);
    } else {
      await waitFor(`${c.name}: the end`, () => page.evaluate(() => window.coptestPage.run().ended()));
    }
    const shot = await snapshot(page);
    for (const text of c.texts) check(shot.text.includes(text), `${c.name}: the screen lacks "${text}"`);
    checkPixels(c.name, shot, font);
    // The title frame is black on grey, the title in it grey on black, the
    // coprocessor's text bright white on black.
    check(cellBackground(shot, font, 0, 0) === GREY && cellForeground(shot, font, 0, 0) === BLACK,
      `${c.name}: the title frame is not black on grey`);
    const title = findText(shot, "8087/80287/80387 Test");
    if (check(title, `${c.name}: no title`)) {
      check(cellBackground(shot, font, title.column, title.row) === BLACK &&
        cellForeground(shot, font, title.column, title.row) === GREY, `${c.name}: the title is not grey on black`);
    }
    const bright = findText(shot, c.bright);
    if (check(bright, `${c.name}: no "${c.bright}"`)) {
      check(cellForeground(shot, font, bright.column, bright.row) === BRIGHT_WHITE,
        `${c.name}: "${c.bright}" is not bright white`);
      check(cellBackground(shot, font, bright.column, bright.row) === BLACK,
        `${c.name}: "${c.bright}" is not on black`);
    }
    if (c.running) {
      if (c.pacedFirst) await setFast(page, false);
      if (c.name === "a fault model" && screenshot) {
        await page.screenshot({ path: screenshot, fullPage: true });
      }
      await page.click("#stop");
    }
    const line = await waitFor(`${c.name}: the verdict line`, () =>
      page.evaluate(() => window.coptestPage.run().ended() && document.getElementById("verdict").textContent));
    check(line.startsWith(c.verdict), `${c.name}: the verdict line is "${line}"`);
    const report = JSON.parse(await page.evaluate(async () =>
      (await fetch(document.getElementById("report").href)).text()));
    check(report.machine.profile === c.settings.profile && report.coprocessor.model === c.settings.fpu,
      `${c.name}: the report names another machine or coprocessor`);
    check(report.options.command_tail === c.settings.tail, `${c.name}: the report's tail is "${report.options.command_tail}"`);
    // A run that went fast did not keep the PC's pace, even one paced again.
    check(report.view.real_time === false, `${c.name}: a run that went fast reports real_time ${report.view.real_time}`);
  }

  // The screen as text, through the clipboard.
  await page.click("#copy-text");
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  const shown = await page.evaluate(() => window.coptestPage.run().screenText());
  check(copied === shown && copied.includes("8087 PROCESSOR HAS FAILED"), "the copied text is not the screen");
}

// However many runs the page has made, one loop draws it: the page's frame
// callbacks keep step with a loop of the test's own.
async function oneDrawingLoop(page) {
  const counts = await page.evaluate(() => new Promise((resolve) => {
    const start = window.coptestPage.frames();
    let own = 0;
    const step = () => {
      if (++own < 20) requestAnimationFrame(step);
      else resolve({ own, page: window.coptestPage.frames() - start });
    };
    requestAnimationFrame(step);
  }));
  check(Math.abs(counts.page - counts.own) <= 1,
    `the page ran ${counts.page} frame callbacks in ${counts.own} frames after ${VERDICTS.length} runs`);
}

// Attribute bit 7 blinks a character: lit in one phase, its background in
// the next. The program blinks its prompt by rewriting it, so a screen of the
// page's own shows the attribute.
async function blinkAttribute(page) {
  const lit = await page.evaluate(() => {
    const view = new ScreenView(document.createElement("canvas"), COPTEST_VGA_FONT);
    const cells = new Uint8Array(2 * 2);
    cells.set([0xdb, 0x8f, 0xdb, 0x0f]); // a full block blinking, and one that does not
    view.show({ columns: 2, rows: 1, cursorVisible: false, cells });
    const phase = (16 * 1000) / 70;
    const sample = (now) => {
      view.draw(now);
      const data = view.canvas.getContext("2d").getImageData(0, 8, 16, 1).data;
      return [data.slice(4 * 4, 4 * 4 + 3).join(","), data.slice(4 * 12, 4 * 12 + 3).join(","), view.blinkLit];
    };
    return [sample(phase / 2), sample(phase * 1.5), sample(phase * 2.5)];
  });
  check(JSON.stringify(lit) === JSON.stringify([
    [BRIGHT_WHITE, BRIGHT_WHITE, true], [BLACK, BRIGHT_WHITE, false], [BRIGHT_WHITE, BRIGHT_WHITE, true],
  ]), `a blinking character drew as ${JSON.stringify(lit)}`);
}

// Samples the prompt's line and the scheduled tones as the page runs at the
// PC's pace, until `untilTick`.
async function samplePrompt(page, untilTick) {
  const samples = [];
  for (;;) {
    const s = await page.evaluate(() => {
      const run = window.coptestPage.run();
      const lines = run.screenText().split("\n");
      // The prompt's line is the one under the failure text.
      const failed = lines.findIndex((line) => line.includes("PROCESSOR HAS FAILED"));
      const line = failed >= 0 ? (lines[failed + 1] || "").trim() : null;
      return { tick: run.ticks(), line, wall: performance.now() };
    });
    samples.push(s);
    if (s.tick >= untilTick) return samples;
    await sleep(15);
  }
}

const FAILURE_LINE = "UNIT FAILURE - TESTING HAS BEEN HALTED!";
const CHOICE_LINE = "F1 - RESTART TEST         F10 - MONITOR";

async function haltPrompt(page) {
  await page.evaluate(() => {
    window.takenKeys = [];
    document.addEventListener("keydown", (event) => {
      if (event.key === "F1" || event.key === "F10") window.takenKeys.push(event.defaultPrevented);
    });
  });
  // The tones of this run: the page keeps those of its earlier runs too.
  const earlier = await page.evaluate(() => window.coptestPage.audio.tones.length);
  const runTones = () => page.evaluate((n) => window.coptestPage.audio.tones.slice(n), earlier);
  await choose(page, { profile: "moltrix-386", fpu: "soft", tail: "FAKEFAIL", fast: false });
  const samples = await samplePrompt(page, 62);

  // The line changes every 10 ticks: blank, a message, blank, the other one.
  const changes = [];
  for (let i = 1; i < samples.length; ++i) {
    if (samples[i].line !== samples[i - 1].line) changes.push(samples[i]);
  }
  const texts = new Set(samples.map((s) => s.line));
  check(texts.has(FAILURE_LINE) && texts.has(CHOICE_LINE) && texts.has(""),
    `the prompt's line showed ${JSON.stringify([...texts])}`);
  // Sampled from outside, a change is seen up to a frame late: each gap
  // within a few ticks, their mean within one (the tones below give the
  // exact ticks).
  const gaps = changes.slice(1).map((c, i) => c.tick - changes[i].tick);
  const mean = gaps.length ? (changes[changes.length - 1].tick - changes[0].tick) / gaps.length : 0;
  check(changes.length >= 4 && gaps.every((g) => g >= 6 && g <= 14) && mean >= 9 && mean <= 11,
    `the prompt's line changed at ticks ${changes.map((c) => c.tick)}`);
  const first = samples[0];
  const last = samples[samples.length - 1];
  const pace = ((last.tick - first.tick) * 1000) / (last.wall - first.wall);
  check(pace > 10 && pace < 26, `the page ran ${pace.toFixed(1)} ticks a second, not the PC's 18.2`);
  // The way out of the prompt on the page, with the exit sequence kept back.
  const told = await page.evaluate(() => document.getElementById("status").textContent);
  check(told.includes("Stop ends the run"), `at the halt prompt the status says "${told}"`);

  // Two tones a cycle, each 10 ticks: about 854 Hz while the line is blank,
  // about 771 Hz while it shows a message.
  let tones = await runTones();
  const cycles = tones.filter((t) => t.startTick < 60);
  check(cycles.length >= 6, `${cycles.length} tones were scheduled in three blink cycles`);
  cycles.forEach((t, i) => {
    if (i > 0) {
      check(Math.abs(t.startTick - cycles[i - 1].startTick - 10) < 0.1,
        `tone ${i} starts at tick ${t.startTick}, not 10 ticks after the one before`);
    }
    const want = i % 2 === 0 ? 1193182 / 1397 : 1193182 / 1547;
    check(Math.abs(t.frequency - want) < 0.5, `tone ${i} is ${t.frequency} Hz, not ${want.toFixed(1)}`);
    if (t.stopTick !== null) {
      check(Math.abs(t.stopTick - t.startTick - 10) < 0.1, `tone ${i} lasts ${t.stopTick - t.startTick} ticks`);
      check(Math.abs(t.stop - t.start - 10 / 18.2065) < 0.02, `tone ${i} is scheduled for ${t.stop - t.start} s`);
    }
  });

  // The first key ends the beeping at the next key read (one cycle at most).
  const keyTick = await page.evaluate(() => window.coptestPage.run().ticks());
  await page.keyboard.press("x");
  await waitFor("a blink cycle after the key", () =>
    page.evaluate((t) => window.coptestPage.run().ticks() > t + 30, keyTick), 5000);
  tones = await runTones();
  check(tones.every((t) => t.stop !== null), "a tone still sounds after the first key");
  check(tones.every((t) => t.startTick <= keyTick + 20), "tones started after the first key was read");
  const silentTones = tones.length;

  // F10 shows the prompt again, beeping again; so does its button, pressed
  // with it (showing the prompt twice changes nothing).
  await page.keyboard.press("F10");
  await page.click('#keys button[data-key="F10"]');
  const f10Tick = await page.evaluate(() => window.coptestPage.run().ticks());
  const again = await samplePrompt(page, f10Tick + 45);
  check(again.some((s) => s.tick > f10Tick && s.line === FAILURE_LINE), "F10 did not show the prompt again");
  tones = await runTones();
  check(tones.length > silentTones, "the prompt shown again by F10 does not beep");
  // After a key button the keyboard is the PC's again: Space and Enter go to
  // the PC (where they only reset the exit sequence's progress) rather than
  // pressing F10 once more, which would swallow the F1 below, and the letters
  // of the exit sequence get through.
  const focused = await page.evaluate(() => document.activeElement && document.activeElement.id);
  check(focused === "screen", `after the F10 button the focus is on "${focused}", not the screen`);
  await page.keyboard.press("Space");
  await page.keyboard.press("Enter");

  // F1 runs the test again (the report counts two runs at the end) and halts at the prompt again.
  await page.keyboard.press("F1");
  const f1Tick = await page.evaluate(() => window.coptestPage.run().ticks());
  const restarted = await samplePrompt(page, f1Tick + 45);
  check(restarted.some((s) => s.tick > f1Tick && s.line === FAILURE_LINE), "F1 did not halt at the prompt again");

  // "fast" ticked and unticked before a frame could run the PC fast: the run
  // stays paced in real time, as its report says below.
  await page.evaluate(() => {
    const fast = document.getElementById("fast");
    for (const on of [true, false]) {
      fast.checked = on;
      fast.dispatchEvent(new Event("change"));
    }
  });

  // The exit sequence, in one burst; in lower case, as an operator types it.
  await page.keyboard.type(exitSequence.toLowerCase());
  await waitFor("the exit sequence to end the run", () =>
    page.evaluate(() => window.coptestPage.run().ended()), 5000);
  const end = await page.evaluate(() => ({
    code: window.coptestPage.run().returnCode(),
    ending: window.coptestPage.run().ending(),
    status: document.getElementById("status").textContent,
    page: document.body.innerText,
    report: window.coptestPage.run().report(),
  }));
  check(end.code === 0 && end.ending === "exit sequence", `the run ended by ${end.ending} with ${end.code}`);
  check(end.status.includes("DOS return code 0"), `the status says "${end.status}"`);
  const report = JSON.parse(end.report);
  check(report.runs === 2 && report.calculation_tests === 2, `the report counts ${report.runs} runs`);
  check(report.view.real_time === true, `a run at the PC's pace reports real_time ${report.view.real_time}`);
  check(!end.page.includes(exitSequence) && !end.report.includes(exitSequence),
    "the page or its report shows the exit sequence");
  const taken = await page.evaluate(() => window.takenKeys);
  check(taken.length === 2 && taken.every(Boolean), "the page left F1 or F10 to the browser");
}

// Every label of the machine and coprocessor selects fits the select's width
// (a label cut short hides what tells the choices apart); what does not fit
// is the note below the select.
async function selectLabelsFit(page) {
  const cut = await page.evaluate(() => {
    const cut = [];
    const measure = document.createElement("canvas").getContext("2d");
    for (const id of ["profile", "fpu"]) {
      const select = document.getElementById(id);
      const style = getComputedStyle(select);
      measure.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      // The room inside the select, less its padding and its arrow.
      const room = select.clientWidth - parseFloat(style.paddingLeft) -
        parseFloat(style.paddingRight) - 24;
      for (const option of select.options) {
        const width = measure.measureText(option.text).width;
        if (width > room) cut.push(`${id}: "${option.text}" (${width.toFixed(0)} of ${room.toFixed(0)} px)`);
      }
    }
    return cut;
  });
  check(cut.length === 0, `labels cut by their select: ${cut.join("; ")}`);
  const notes = await page.evaluate(() =>
    [document.getElementById("profile-rom").textContent, document.getElementById("fpu-effect").textContent]);
  check(/^ROM: FCh, code 74h$/.test(notes[0]) && notes[1].includes("leads to:"),
    `the notes under the selects say ${JSON.stringify(notes)}`);
}

(async () => {
  const { server, url } = await serve(page_dir);
  const chrome = await launch(puppeteer, chromium, { width: 1280, height: 900 });
  const browser = chrome.browser;
  try {
    const context = browser.defaultBrowserContext();
    await context.overridePermissions(url.replace(/\/$/, ""), ["clipboard-read", "clipboard-write"]);
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error.message));
    // Every file the page asks for is there (a favicon.ico included).
    const missing = [];
    page.on("response", (response) => {
      if (response.status() >= 400) missing.push(`${response.url()} (${response.status()})`);
    });
    page.on("requestfailed", (request) => missing.push(`${request.url()} (failed)`));
    const started = Date.now();
    await page.goto(url, { waitUntil: "load" });
    const ready = await waitFor("the page to load the PC", () =>
      page.evaluate(() => window.coptestPage && window.coptestPage.readyMs));
    const loadMs = Date.now() - started;
    const font = await page.evaluate(() => window.COPTEST_VGA_FONT);

    await selectLabelsFit(page);
    await verdictScreens(page, font);
    await oneDrawingLoop(page);
    await blinkAttribute(page);
    await haltPrompt(page);
    check(errors.length === 0, `the page threw: ${errors.join("; ")}`);
    check(missing.length === 0, `the page asked for what the server lacks: ${missing.join("; ")}`);

    const size = pageSize(page_dir);
    console.log(`browser_test: the page is ${size.raw} bytes, ${size.gzipped} gzipped ` +
      `(coptest.wasm ${size.files["coptest.wasm"][0]}, ${size.files["coptest.wasm"][1]} gzipped); ` +
      `ready ${ready.toFixed(0)} ms after navigation began, ${loadMs} ms with the browser's round trips`);
  } finally {
    await chrome.close();
    server.kill();
  }
  if (failures.length > 0) {
    console.error(failures.join("\n"));
    console.error(`browser_test: ${failures.length} checks failed`);
    process.exit(1);
  }
  console.log("browser_test: every check passed");
})().catch((error) => {
  // The checks that failed before the one that could not go on.
  if (failures.length > 0) console.error(failures.join("\n"));
  console.error("browser_test:", error);
  process.exit(1);
});
