// The JavaScript examples of README.md and the npm package's README run
// as written, in a fresh folder holding the files they name and the
// installed package; each titled file they write is the tool's.
//
//   NIMBRAL_PACKAGE=<installed package> NIMBRAL_TOOL=<the tool for Node.js> node --test npm_examples_test.js
"use strict";

const assert = require("assert");
const childProcess = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const test = require("node:test");

const PACKAGE = process.env.NIMBRAL_PACKAGE;
const TOOL = process.env.NIMBRAL_TOOL;
const ROOT = path.join(__dirname, "..");
const FIXTURES = path.join(__dirname, "fixtures");

// The ```js blocks of a Markdown file.
function examples(file) {
  const text = fs.readFileSync(file, "utf8");
  return [...text.matchAll(/^```js\n([\s\S]*?)^```$/gm)].map((match) => match[1]);
}

for (const readme of ["README.md", "npm/README.md"]) {
  const blocks = examples(path.join(ROOT, readme));
  test(`${readme} has JavaScript examples`, () => assert.ok(blocks.length > 0));
  blocks.forEach((code, index) => {
    test(`${readme}, example ${index + 1}, runs as written`, () => {
      const folder = fs.mkdtempSync(path.join(os.tmpdir(), "nimbral-example-"));
      try {
        fs.mkdirSync(path.join(folder, "node_modules"));
        fs.symlinkSync(PACKAGE, path.join(folder, "node_modules", "nimbral"));
        fs.copyFileSync(path.join(FIXTURES, "catalogue-lf.tle"), path.join(folder, "catalogue.tle"));
        fs.copyFileSync(path.join(FIXTURES, "catalogue.mag"), path.join(folder, "stars.mag"));
        childProcess.execFileSync(process.execPath, [TOOL, "catalogue.tle", "expected.tle", "stars.mag"], { cwd: folder });
        const expected = fs.readFileSync(path.join(folder, "expected.tle"));
        const script = /^import /m.test(code) ? "example.mjs" : "example.cjs";
        fs.writeFileSync(path.join(folder, script), code);
        const ran = childProcess.spawnSync(process.execPath, [script], { cwd: folder, timeout: 30000 });
        assert.strictEqual(ran.status, 0, ran.stderr.toString());
        const titled = fs.readdirSync(folder).filter((name) => name.endsWith("-titled.tle"));
        assert.ok(titled.length > 0, "the example wrote no titled file");
        for (const name of titled)
          assert.ok(fs.readFileSync(path.join(folder, name)).equals(expected), `${name} is not the tool's`);
      } finally {
        fs.rmSync(folder, { recursive: true, force: true });
      }
    });
  });
}
