// The page's size, raw and gzipped (level 9, as a server would send it), file
// by file. Run by itself it holds a document's table of the sizes to what the
// build made, so that the figures a reader finds are never left behind:
//
// node page_size.js --page DIR --doc docs/web-page.md
//
// The document's rows are "| `coptest.wasm` | N kB | N kB |" and "| the whole
// page (`build-web/page/`, WORD files) | N kB | N kB |"; each figure must lie
// within 2 % of the size measured (a change of the code moves the .wasm by a
// few hundred bytes, which is no news to a reader), and the count of files
// must be the page's.
"use strict";

const fs = require("fs");
const path = require("path");
const zlib = require("zlib");

function pageSize(dir) {
  let raw = 0;
  let gzipped = 0;
  const files = {};
  for (const name of fs.readdirSync(dir)) {
    const bytes = fs.readFileSync(path.join(dir, name));
    const packed = zlib.gzipSync(bytes, { level: 9 }).length;
    files[name] = [bytes.length, packed];
    raw += bytes.length;
    gzipped += packed;
  }
  return { raw, gzipped, files };
}

const NUMBERS = ["none", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
  "ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen"];

// The figures in kB (1,000 bytes) of a table row, or null when none holds them.
function rowFigures(line) {
  const cells = line.split("|").map((cell) => cell.trim());
  const kb = cells.map((cell) => /^([\d,.]+) kB$/.exec(cell)).filter(Boolean);
  if (kb.length !== 2) return null;
  return kb.map((match) => Number(match[1].replace(/,/g, "")) * 1000);
}

function checkDocument(doc, size) {
  const failures = [];
  const lines = fs.readFileSync(doc, "utf8").split("\n");
  const count = Object.keys(size.files).length;
  const rows = [
    { label: "`coptest.wasm`", measured: size.files["coptest.wasm"] },
    { label: "the whole page", measured: [size.raw, size.gzipped] },
  ];
  for (const row of rows) {
    const line = lines.find((text) => text.startsWith(`| ${row.label}`));
    const stated = line && rowFigures(line);
    if (!stated) {
      failures.push(`${doc}: no row "| ${row.label} | N kB | N kB |"`);
      continue;
    }
    ["raw", "gzipped"].forEach((kind, i) => {
      const off = Math.abs(stated[i] - row.measured[i]) / row.measured[i];
      if (off > 0.02) {
        failures.push(`${doc}: ${row.label} ${kind} is given as ${stated[i] / 1000} kB; ` +
          `the build made ${row.measured[i]} bytes (${(row.measured[i] / 1000).toFixed(0)} kB)`);
      }
    });
    if (row.label === "the whole page") {
      const files = /, (\w+) files\)/.exec(line);
      if (!files || NUMBERS.indexOf(files[1]) !== count) {
        failures.push(`${doc}: the page is said to hold ${files ? files[1] : "no count of"} files; ` +
          `it holds ${NUMBERS[count] || count}`);
      }
    }
  }
  return failures;
}

module.exports = { pageSize };

if (require.main === module) {
  const argument = (name) => {
    const at = process.argv.indexOf(name);
    return at > 0 ? process.argv[at + 1] : undefined;
  };
  const page = argument("--page");
  const doc = argument("--doc");
  if (!page || !doc) {
    console.error("usage: node page_size.js --page DIR --doc FILE.md");
    process.exit(2);
  }
  const size = pageSize(page);
  console.log(`page_size: the page is ${size.raw} bytes, ${size.gzipped} gzipped, in ` +
    `${Object.keys(size.files).length} files (coptest.wasm ${size.files["coptest.wasm"][0]}, ` +
    `${size.files["coptest.wasm"][1]} gzipped)`);
  const failures = checkDocument(doc, size);
  for (const failure of failures) console.error(failure);
  process.exit(failures.length > 0 ? 1 : 0);
}
