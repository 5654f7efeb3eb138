#!/usr/bin/env node
// nimbral input-file output-file [magnitude-file]: the command, in this
// process, with the native tool's arguments, messages and exit status.
"use strict";

const { titleFile } = require("..");

const FAILURE_STATUS = 255;
const [input, output, magnitudes] = process.argv.slice(2);

if (output === undefined) {
  process.stdout.write("NIMBRAL needs as command-line arguments the name of the\n");
  process.stdout.write("input and output .TLEs.\n");
  process.exitCode = FAILURE_STATUS;
} else {
  titleFile(input, output, magnitudes).then(
    () => {},
    (error) => {
      process.stdout.write((error.status === FAILURE_STATUS ? error.message : String(error)) + "\n");
      process.exitCode = FAILURE_STATUS;
    }
  );
}
