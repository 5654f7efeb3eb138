#!/usr/bin/env node
// nimbral input-file output-file [magnitude-file]: the command, in this
// process, with the native tool's arguments, messages and exit status.
"use strict";

const { titleFile, TitleFileError } = require("..");

const FAILURE_STATUS = 255;
const [input, output, magnitudes] = process.argv.slice(2);

// Standard output may be a pipe whose reader has gone (the output itself,
// as /dev/stdout, given to `head`): what cannot be said there is lost
// quietly, and the status says that the run failed.
process.stdout.on("error", () => {
  process.exitCode = FAILURE_STATUS;
});

if (output === undefined) {
  process.stdout.write("NIMBRAL needs as command-line arguments the name of the\n");
  process.stdout.write("input and output .TLEs.\n");
  process.exitCode = FAILURE_STATUS;
} else {
  titleFile(input, output, magnitudes).then(
    () => {},
    (error) => {
      const lines = error instanceof TitleFileError ? error.messages : [String(error)];
      if (lines.length > 0) process.stdout.write(lines.join("\n") + "\n");
      process.exitCode = FAILURE_STATUS;
    }
  );
}
