// Build step: wraps the merge's WebAssembly module and core.js as one file
// of a given kind, the module's bytes inside it as base64.
//
//   node wrap_core.js MODULE.wasm core.js cjs|esm|page OUTPUT
//
// cjs exports what npm/index.js builds on; esm, the package's entry for
// browsers, exports title and titleWebStream alone (browser.d.mts); page
// defines nimbralModule(), which returns the whole core: the page hands
// the function's text to its worker, which a page opened from disk can
// start from a blob where it cannot start one from a file.
"use strict";

const fs = require("fs");

const [wasmFile, coreFile, kind, outputFile] = process.argv.slice(2);
const base64 = fs.readFileSync(wasmFile).toString("base64");
const core = fs.readFileSync(coreFile, "utf8");
const made = "const nimbral = nimbralCore(WASM_BASE64);\n";
const endings = {
  cjs: '"use strict";\n' + made + "module.exports = nimbral;\n",
  esm:
    made +
    "export const title = nimbral.title;\n" +
    "export const titleWebStream = nimbral.titleWebStream;\n" +
    "export default { title, titleWebStream };\n",
};
const heading =
  "// nimbral: the merge as WebAssembly (built from its C++), and the\n" +
  "// JavaScript that runs it. Made by the build from npm/core.js.\n";
const wasm = `\nconst WASM_BASE64 = "${base64}";\n`;
let text;
if (kind === "page") text = heading + "function nimbralModule() {\n" + core + wasm + "return nimbralCore(WASM_BASE64);\n}\n";
else if (kind in endings) text = heading + core + wasm + endings[kind];
else throw new Error(`wrap_core.js: no kind ${kind}`);
fs.writeFileSync(outputFile, text);
