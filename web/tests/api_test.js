// The C API of the web page's machine, in node: what it refuses and says,
// a run broken off, one module instance a run, the way out of the halt prompt.
//
// node --no-experimental-fetch api_test.js --page DIR
// COPTEST_EXIT_SEQUENCE holds the build's exit sequence; it is typed, never printed.
"use strict";

const fs = require("fs");
const path = require("path");

const at = process.argv.indexOf("--page");
const page = path.resolve(process.argv[at + 1]);
const exitSequence = process.env.COPTEST_EXIT_SEQUENCE || "";
if (!/^[A-Z]{5}$/.test(exitSequence)) {
  console.error("api_test: COPTEST_EXIT_SEQUENCE must hold the build's five letters");
  process.exit(2);
}

const failures = [];
function check(condition, what) {
  if (!condition) failures.push(what);
}

const DEFAULT = { profile: "moltrix-386", fpu: "soft", tail: "FAKEFAIL" };

const REFUSED = [
  [{ fpu: "native" }, "the native coprocessor is the x86 host's own"],
  [{ fpu: "div-ulp2" }, "unknown coprocessor model 'div-ulp2'"],
  [{ profile: "veltra-iii" }, "unknown machine 'veltra-iii'"],
  [{ startMode: 0x09 }, "start video mode 9 is none of"],
  [{ startMode: 0x1ff }, "start video mode 511 is none of"],
  [{ startPage: 4 }, "start video page 4 is not 0 to 3"],
  [{ videoBios: false, startMode: 3 }, "a start video mode or page needs a BIOS video service"],
  [{ tail: "SA ".repeat(42) + "SA" }, "the command tail holds more than the 126 characters DOS passes"],
];

const BAD_KEYS = [
  ["F13", 'unknown key "F13"'],
  ["@5", "is not one key"],
  ["a b", "is not one key"],
  ["", "is not one key"],
  ["enter2", 'unknown key "enter2"'],
];

(async () => {
  const factory = require(path.join(page, "coptest.js"));
  const { CoptestRun } = require(path.join(page, "coptest_machine.js"));
  const compiled = await WebAssembly.compile(fs.readFileSync(path.join(page, "coptest.wasm")));
  const create = (settings) => CoptestRun.create(factory, compiled, { ...DEFAULT, ...settings });

  for (const [settings, message] of REFUSED) {
    const made = await create(settings).then(() => null, (error) => error.message);
    check(made !== null && made.startsWith(message),
      `${JSON.stringify(settings)}: ${made === null ? "accepted" : `refused with "${made}"`}`);
  }

  const run = await create({});
  for (const name of ["F1", "f10", "ENTER", "t", "T", "~", "0x1B", "SPACE"]) {
    try {
      run.pressKey(name);
    } catch (error) {
      failures.push(`key "${name}" refused: ${error.message}`);
    }
  }
  for (const [name, message] of BAD_KEYS) {
    let said = null;
    try {
      run.pressKey(name);
    } catch (error) {
      said = error.message;
    }
    check(said !== null && said.includes(message), `key ${JSON.stringify(name)}: ${said || "accepted"}`);
  }
  // One instance, one run.
  const again = run.withStrings(["moltrix-386", "soft", ""], (p) => run.m._coptest_create(p[0], p[1], p[2], -1, -1, 1));
  check(again === 0 && run.error().includes("a new run needs a new instance"), "a second machine in one instance was made");

  // A run broken off at the halt prompt: its verdict so far, and a report that says so.
  run.advance(100);
  check(run.verdict() === "fake failure" && run.report() === "" && run.ending() === "",
    "the running prompt's verdict, report or ending is wrong");
  run.stop();
  const report = JSON.parse(run.report());
  check(run.ended() && run.ending() === "interrupted" && run.returnCode() === -1,
    `the stopped run ended as "${run.ending()}" with ${run.returnCode()}`);
  check(report.ending.path === "interrupted" && report.return_code === null && report.exit_status === 4 &&
    report.verdict === "fake failure", "the stopped run's report is wrong");
  check(run.advance(10) && (() => { try { run.pressKey("x"); return false; } catch (e) { return true; } })(),
    "a stopped run still takes ticks or keys");

  // Fresh every time: each run is a module instance of its own, and the
  // exit sequence ends it with DOS return code 0.
  const second = await create({});
  check(second.m !== run.m && second.m.HEAPU8.buffer !== run.m.HEAPU8.buffer,
    "two runs share a module instance");
  second.advance(100);
  for (const letter of exitSequence) second.pressKey(letter.toLowerCase());
  second.advance(40);
  check(second.ending() === "exit sequence" && second.returnCode() === 0,
    `the exit sequence ended the run as "${second.ending()}"`);

  if (failures.length > 0) {
    console.error(failures.join("\n"));
    console.error(`api_test: ${failures.length} checks failed`);
    process.exit(1);
  }
  console.log("api_test: every check passed");
})().catch((error) => {
  console.error("api_test:", error);
  process.exit(1);
});
