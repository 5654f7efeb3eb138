#!/usr/bin/env node
// nimbral input-file output-file [magnitude-file]: the tool, run by
// Node.js on the real file system, with its arguments, messages and exit
// status.
"use strict";
require("../lib/nimbral.js");
