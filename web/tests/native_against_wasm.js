// The page's WebAssembly runs against the Linux program: on every machine
// profile with every coprocessor model the page offers, with SA and with SA
// FAKEFAIL, the screen at tick 60 (or at the end, when the run ends before)
// must be the one `coptest --headless ... --max-ticks 60` prints, cell for
// cell, attributes included; and so with the page's display choices (the
// start mode and page, no BIOS video).
//
// `coptest` prints text only; web_native_cells runs the same options the same
// way and prints the cells with their attributes and the text, and its text
// must be exactly what `coptest` printed.
//
// node --no-experimental-fetch native_against_wasm.js --page DIR --coptest FILE --cells FILE
"use strict";

const fs = require("fs");
const path = require("path");
const { execFile } = require("child_process");

const TICKS = 60;

function argument(name) {
  const at = process.argv.indexOf(name);
  if (at < 0 || at + 1 >= process.argv.length) {
    console.error(`native_against_wasm: ${name} is missing`);
    process.exit(2);
  }
  return path.resolve(process.argv[at + 1]);
}

const page = argument("--page");
const coptest = argument("--coptest");
const cellsProgram = argument("--cells");

function run(program, args) {
  return new Promise((resolve, reject) => {
    execFile(program, args, { maxBuffer: 1 << 22 }, (error, stdout, stderr) => {
      // A tick limit or a key wait ends `coptest` with status 2: expected here.
      if (error && typeof error.code !== "number") reject(error);
      else resolve({ status: error ? error.code : 0, stdout, stderr });
    });
  });
}

// web_native_cells' output: {columns, rows, cells: [[character, attribute]], text}.
function parseCells(output) {
  const lines = output.split("\n");
  const [word, columns, rows] = lines[0].split(" ");
  if (word !== "cells") throw new Error(`web_native_cells printed ${JSON.stringify(lines[0])}`);
  const cells = [];
  for (let row = 0; row < +rows; ++row) {
    const line = lines[1 + row];
    for (let i = 0; i < line.length; i += 4) {
      cells.push([parseInt(line.slice(i, i + 2), 16), parseInt(line.slice(i + 2, i + 4), 16)]);
    }
  }
  if (lines[1 + +rows] !== "text") throw new Error("web_native_cells printed no text");
  return { columns: +columns, rows: +rows, cells, text: lines.slice(2 + +rows).join("\n") };
}

async function pool(items, width, work) {
  const results = new Array(items.length);
  let next = 0;
  const workers = Array.from({ length: width }, async () => {
    while (next < items.length) {
      const index = next++;
      results[index] = await work(items[index]);
    }
  });
  await Promise.all(workers);
  return results;
}

function hex(value) {
  return value.toString(16).toUpperCase().padStart(2, "0");
}

(async () => {
  const factory = require(path.join(page, "coptest.js"));
  const { CoptestRun } = require(path.join(page, "coptest_machine.js"));
  const compiled = await WebAssembly.compile(fs.readFileSync(path.join(page, "coptest.wasm")));
  const choices = await CoptestRun.choices(factory, compiled);

  // The page offers every model of the Linux program but the host's own x87.
  const listed = (await run(coptest, ["--list-fpus"])).stdout;
  const nativeModels = [...listed.matchAll(/^  (\S+) /gm)].map((m) => m[1]).filter((m) => m !== "native");
  const pageModels = choices.fpus.map((f) => f.name);
  const failures = [];
  if (JSON.stringify(nativeModels) !== JSON.stringify(pageModels)) {
    failures.push(`coprocessor models: the page has ${pageModels}, coptest --list-fpus ${nativeModels}`);
  }

  const cases = [];
  for (const profile of choices.profiles.map((p) => p.name)) {
    for (const fpu of pageModels) {
      for (const tail of ["SA", "SA FAKEFAIL"]) cases.push({ profile, fpu, tail, args: [] });
    }
  }
  // The page's display choices: the start mode and page, and no BIOS video.
  const display = [
    [{ videoBios: false }, ["--no-video-bios"]],
    [{ startMode: 0x07, startPage: 2 }, ["--start-video-mode", "07", "--start-video-page", "2"]],
    [{ startMode: 0x83 }, ["--start-video-mode", "83"]],
    [{ startMode: 0x01, startPage: 3 }, ["--start-video-mode", "01", "--start-video-page", "3"]],
  ];
  for (const [settings, args] of display) {
    for (const tail of ["SA", "SA FAKEFAIL", ""]) {
      cases.push({ profile: "veltra", fpu: "mul-nan", tail, args, settings });
    }
  }

  const natives = await pool(cases, 8, async (c) => {
    const args = ["--headless", "--machine", c.profile, "--fpu", c.fpu, "--max-ticks", String(TICKS),
      ...c.args, "--", ...c.tail.split(" ").filter(Boolean)];
    const [printed, cells] = await Promise.all([run(coptest, args), run(cellsProgram, args)]);
    return { printed: printed.stdout, cells: parseCells(cells.stdout) };
  });

  for (let i = 0; i < cases.length; ++i) {
    const c = cases[i];
    const name = `${c.profile} --fpu ${c.fpu} ${c.args.join(" ")} -- ${c.tail}`;
    const native = natives[i];
    if (native.cells.text !== native.printed) {
      failures.push(`${name}: web_native_cells' text is not what coptest printed`);
      continue;
    }
    const wasm = await CoptestRun.create(factory, compiled,
      { profile: c.profile, fpu: c.fpu, tail: c.tail, ...c.settings });
    wasm.advance(TICKS);
    const screen = wasm.screen();
    if (screen.columns !== native.cells.columns || screen.rows !== native.cells.rows) {
      failures.push(`${name}: ${screen.columns}x${screen.rows} cells in wasm, ` +
        `${native.cells.columns}x${native.cells.rows} in coptest`);
      continue;
    }
    const differing = [];
    native.cells.cells.forEach(([character, attribute], at) => {
      const [wc, wa] = [screen.cells[2 * at], screen.cells[2 * at + 1]];
      if (wc !== character || wa !== attribute) {
        differing.push(`row ${Math.floor(at / screen.columns)} column ${at % screen.columns}: ` +
          `wasm ${hex(wc)}/${hex(wa)}, coptest ${hex(character)}/${hex(attribute)}`);
      }
    });
    if (differing.length > 0) {
      failures.push(`${name}: ${differing.length} cells differ, first ${differing[0]}`);
    }
    if (wasm.screenText() !== native.printed) failures.push(`${name}: the wasm text differs`);
  }

  if (failures.length > 0) {
    console.error(failures.join("\n"));
    console.error(`native_against_wasm: ${failures.length} differences in ${cases.length} runs`);
    process.exit(1);
  }
  console.log(`native_against_wasm: ${cases.length} runs, every screen equal at tick ${TICKS}`);
})().catch((error) => {
  console.error("native_against_wasm:", error);
  process.exit(1);
});
