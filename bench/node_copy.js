// The floor of a filter under Node.js: a plain copy of a file in blocks of
// 1 MiB with fs.readSync and fs.writeSync, started as the tool is started.
//
//   node node_copy.js input-file output-file
"use strict";

const fs = require("fs");

const BLOCK_SIZE = 1 << 20;
const input = fs.openSync(process.argv[2], "r");
const output = fs.openSync(process.argv[3], "w");
const block = Buffer.allocUnsafe(BLOCK_SIZE);
for (let length; (length = fs.readSync(input, block, 0, BLOCK_SIZE, null)) > 0;) {
  for (let written = 0; written < length;)
    written += fs.writeSync(output, block, written, length - written);
}
fs.closeSync(output);
fs.closeSync(input);
