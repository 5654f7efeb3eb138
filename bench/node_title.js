// Times nimbral's title() on an element file in memory, in this process:
// a few calls to warm up, then RUNS calls, each timed; prints the median
// of them in milliseconds.
//
//   node node_title.js PACKAGE_DIR element-file magnitude-file RUNS
"use strict";

const fs = require("fs");
const { performance } = require("perf_hooks");

const [packageDir, elementFile, magnitudeFile, runs] = process.argv.slice(2);
const { title } = require(packageDir);
const elements = fs.readFileSync(elementFile);
const magnitudes = fs.readFileSync(magnitudeFile);
const WARM_UP = 20;
for (let call = 0; call < WARM_UP; call++) title(elements, magnitudes);
const times = [];
for (let call = 0; call < Number(runs); call++) {
  const start = performance.now();
  title(elements, magnitudes);
  times.push(performance.now() - start);
}
times.sort((a, b) => a - b);
console.log(times[times.length >> 1].toFixed(4));
