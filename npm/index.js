// nimbral from JavaScript: runs the tool on files named by path, in a
// process of its own (the WebAssembly program ends its run as a program
// does, and must not end the caller's).
"use strict";

const childProcess = require("child_process");
const path = require("path");

const PROGRAM = path.join(__dirname, "bin", "nimbral.js");

// Titles the element file `input` into `output` from the magnitude file
// `magnitudes` (by default "skyglint.mag" in the current directory), as the
// command `nimbral input output [magnitudes]` does. Returns the exit status
// (0, or 255 for a failure) and the messages the tool printed.
function titleFile(input, output, magnitudes) {
  const args = [PROGRAM, String(input), String(output)];
  if (magnitudes !== undefined && magnitudes !== null) args.push(String(magnitudes));
  const done = childProcess.spawnSync(process.execPath, args, { encoding: "utf8" });
  if (done.error) throw done.error;
  return { status: done.status, messages: done.stdout };
}

module.exports = { titleFile };
