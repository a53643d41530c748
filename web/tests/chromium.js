// What the page's browser tests and benchmark share: the page served as it is
// meant to be (Python's http.server on 127.0.0.1, a free port), and headless
// Chromium with a fresh profile, no network of its own and no sandbox only
// where it cannot have one (as root).
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const { spawn } = require("child_process");

// {server, url} once http.server says its port.
function serve(dir) {
  return new Promise((resolve, reject) => {
    const server = spawn("python3", ["-u", "-m", "http.server", "--bind", "127.0.0.1", "0"], {
      cwd: dir,
      stdio: ["ignore", "pipe", "ignore"], // stderr: one line a request
    });
    let said = "";
    server.stdout.on("data", (data) => {
      said += data;
      const port = /port (\d+)/.exec(said);
      if (port) resolve({ server, url: `http://127.0.0.1:${port[1]}/` });
    });
    server.on("exit", (code) => reject(new Error(`http.server ended with ${code}`)));
  });
}

// {browser, close()}: close() also removes the profile.
async function launch(puppeteer, executablePath, viewport) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "coptest-chromium-"));
  const args = [
    "--headless",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    `--user-data-dir=${profile}`,
  ];
  // Chromium's sandbox refuses to start as root; nowhere else is it left out.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({
    executablePath,
    headless: false, // --headless is among the arguments
    ignoreDefaultArgs: true,
    args: [...args, "about:blank"],
    defaultViewport: viewport || null,
  });
  return {
    browser,
    async close() {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

module.exports = { serve, launch };
