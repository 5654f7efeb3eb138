// Drives Firefox for tests/browser_test.py, through the WebDriver BiDi
// that Firefox has built in, with puppeteer-core: one JSON command a line
// on standard input, one JSON answer a line on standard output.
//
//   {"op": "launch", "executable": PATH, "profile": DIR, "downloads": DIR}
//   {"op": "goto", "url": URL}        {"op": "upload", "id": ID, "path": PATH}
//   {"op": "click", "id": ID}         {"op": "script", "body": JS}
//   {"op": "screenshot", "path": P}   {"op": "size", "width": W, "height": H}
//   {"op": "pid"}                     {"op": "quit"}
//
// "script" runs JS as the body of a function in the page and answers with
// what it returns. Each answer is {"value": ...} or {"error": "..."}.
"use strict";

const puppeteer = require("puppeteer-core");
const readline = require("readline");

let browser = null;
let page = null;

const commands = {
  launch: async (command) => {
    browser = await puppeteer.launch({
      browser: "firefox",
      executablePath: command.executable,
      headless: true,
      userDataDir: command.profile,
      extraPrefsFirefox: {
        "browser.download.dir": command.downloads,
        "browser.download.folderList": 2,
        "browser.download.useDownloadDir": true,
        "browser.download.always_ask_before_handling_new_types": false,
        "browser.download.start_downloads_in_tmp_dir": false,
      },
    });
    page = (await browser.pages())[0] || (await browser.newPage());
    await page.setViewport({ width: 1000, height: 1000 });
    return null;
  },
  goto: async (command) => {
    await page.goto(command.url);
    return null;
  },
  upload: async (command) => {
    const input = await page.$("#" + command.id);
    await input.uploadFile(command.path);
    return null;
  },
  click: async (command) => {
    await page.click("#" + command.id);
    return null;
  },
  script: async (command) => {
    const value = await page.evaluate("(() => {" + command.body + "\n})()");
    return value === undefined ? null : value;
  },
  screenshot: async (command) => {
    await page.screenshot({ path: command.path, fullPage: true });
    return null;
  },
  size: async (command) => {
    await page.setViewport({ width: command.width, height: command.height });
    return null;
  },
  pid: async () => browser.process().pid,
  quit: async () => {
    await browser.close();
    return null;
  },
};

const lines = readline.createInterface({ input: process.stdin });
let queue = Promise.resolve();
lines.on("line", (line) => {
  queue = queue.then(async () => {
    const command = JSON.parse(line);
    let answer;
    try {
      answer = { value: await commands[command.op](command) };
    } catch (error) {
      answer = { error: String(error && error.message ? error.message : error) };
    }
    process.stdout.write(JSON.stringify(answer) + "\n");
    if (command.op === "quit") process.exit(0);
  });
});
lines.on("close", () => queue.then(() => (browser ? browser.close() : null)).then(() => process.exit(0)));
