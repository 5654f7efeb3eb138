// nimbral for Node.js: titles element files in memory, through streams
// and on disk, in this process. The merge itself is lib/nimbral.cjs.
"use strict";

const fs = require("fs");
const { Transform } = require("stream");
const core = require("./lib/nimbral.cjs");

const DEFAULT_MAGNITUDE_FILE = "skyglint.mag";
const FAILURE_STATUS = 255;
// Reads of 1 MiB, the run's own block: the next is read while this one is
// titled and the one before written.
const READ_SIZE = 1 << 20;
// The output of a read goes into one of two slabs in turn, the other's
// being written meanwhile: reused, they cost no new memory. Titles make
// the output longer than the read, by less than two thirds (a title of
// at most 44 bytes for a line 1 of at least 70); any longer output would
// get memory of its own.
const OUTPUT_SLAB_SIZE = 2 * READ_SIZE;

// A Transform stream that titles the element file piped through it, as
// the command does: nothing is counted.
function titleStream(magnitudes) {
  const magnitudeBytes = core.toBytes(magnitudes, "magnitudes");
  const run = core.startRun(magnitudeBytes, false);
  const stream = new Transform({
    transform(chunk, encoding, done) {
      let output;
      try {
        output = run.feed(core.toBytes(chunk, "a chunk"));
      } catch (error) {
        done(error);
        return;
      }
      for (const bytes of output) stream.push(bytes);
      done();
    },
    flush(done) {
      let output;
      try {
        output = run.end().output;
      } catch (error) {
        done(error);
        return;
      }
      for (const bytes of output) stream.push(bytes);
      done();
    },
    destroy(error, done) {
      run.free();
      done(error);
    },
  });
  return stream;
}

// The error a failed titleFile rejects with: its message is the tool's
// message (several on lines of their own), and it carries the tool's exit
// status.
function failure(messages, code, cause) {
  const error = new Error(messages.join("\n"));
  error.code = code;
  error.status = FAILURE_STATUS;
  error.messages = messages;
  if (cause !== undefined) error.cause = cause;
  return error;
}

function checkName(value, name) {
  if (typeof value !== "string" && !(value instanceof URL) && !Buffer.isBuffer(value))
    throw new TypeError(`nimbral: ${name} must be a file name (a string, Buffer or URL)`);
  return value;
}

// The names of a call, its magnitude file by default "skyglint.mag".
function names(input, output, magnitudes) {
  return {
    input: checkName(input, "input"),
    output: checkName(output, "output"),
    magnitudes: checkName(magnitudes === undefined || magnitudes === null ? DEFAULT_MAGNITUDE_FILE : magnitudes, "magnitudes"),
  };
}

// The system calls of a title: made at once (sync), or through Node's
// thread pool (async), in which case each returns a Promise. The steps
// below are generators that yield what each call returns, so that one
// text drives both: the sync driver hands a result straight back, the
// async one once it has settled.
function systemCalls(sync) {
  return {
    call: sync
      ? (name, ...args) => fs[name + "Sync"](...args)
      : (name, ...args) =>
          new Promise((resolve, reject) =>
            fs[name](...args, (error, result) => (error ? reject(error) : resolve(result)))
          ),
    // Runs steps to their end: at once, or as a Promise.
    start: sync ? runAtOnce : runSettling,
  };
}

function runAtOnce(steps) {
  let step = steps.next();
  while (!step.done) step = steps.next(step.value);
  return step.value;
}

async function runSettling(steps) {
  let step = steps.next();
  while (!step.done) {
    let value;
    try {
      value = await step.value;
    } catch (error) {
      step = steps.throw(error);
      continue;
    }
    step = steps.next(value);
  }
  return step.value;
}

// Opens a file to be read; a directory is not opened, as it cannot be read.
function* openInput(io, name) {
  let fd;
  try {
    fd = yield io.call("open", name, "r");
  } catch (error) {
    throw failure([`${name} not opened`], "NIMBRAL_NOT_OPENED", error);
  }
  const status = yield io.call("fstat", fd, { bigint: true });
  if (status.isDirectory()) {
    yield io.call("close", fd);
    throw failure([`${name} not opened`], "NIMBRAL_NOT_OPENED");
  }
  return fd;
}

// Opens the output without a moment in which an input could be lost:
// opened uncut, compared with the inputs, and only then cut, if it is a
// regular file. Devices and pipes are never refused or cut.
function* openOutput(io, name, inputs) {
  let fd;
  try {
    fd = yield io.call("open", name, fs.constants.O_WRONLY | fs.constants.O_CREAT, 0o666);
  } catch (error) {
    throw failure([`${name} not opened`], "NIMBRAL_NOT_OPENED", error);
  }
  let refusal;
  try {
    const status = yield io.call("fstat", fd, { bigint: true });
    if (status.isFile()) {
      for (const input of inputs) {
        const other = yield io.call("fstat", input, { bigint: true });
        if (other.dev === status.dev && other.ino === status.ino)
          refusal = failure([`${name} not opened: it is also an input file`], "NIMBRAL_OUTPUT_IS_INPUT");
      }
      if (refusal === undefined) yield io.call("ftruncate", fd, 0);
    }
  } catch (error) {
    refusal = failure([`${name} not opened`], "NIMBRAL_NOT_OPENED", error);
  }
  if (refusal !== undefined) {
    closeQuietly(fd);
    throw refusal;
  }
  return fd;
}

function closeQuietly(fd) {
  try {
    fs.closeSync(fd);
  } catch (error) {
    // Closed already, or failed: nothing is left to lose.
  }
}

// Reads a file from where it is to its end (a pipe has no positions).
function* readWhole(io, fd) {
  const chunks = [];
  const buffer = Buffer.allocUnsafe(64 << 10);
  for (let length; (length = yield io.call("read", fd, buffer, 0, buffer.length, null)) > 0; )
    chunks.push(Buffer.from(buffer.subarray(0, length)));
  return Buffer.concat(chunks);
}

// Writes the chunks in order, in as few calls as the system takes them.
function* writeAll(io, fd, chunks) {
  let written = yield io.call("writev", fd, chunks, null);
  for (const chunk of chunks) {
    if (written >= chunk.length) {
      written -= chunk.length;
      continue;
    }
    for (let at = written; at < chunk.length; )
      at += yield io.call("write", fd, chunk, at, chunk.length - at, null);
    written = 0;
  }
}

// Titles the element file `input` into `output`, as the command does, with
// the same refusals and messages.
function* titleFiles(io, input, output, magnitudes) {
  const files = names(input, output, magnitudes);
  const inputs = [];
  try {
    inputs.push(yield* openInput(io, files.input));
    inputs.push(yield* openInput(io, files.magnitudes));
    const outputFd = yield* openOutput(io, files.output, inputs);
    return yield* titleOpenFiles(io, files, inputs[0], inputs[1], outputFd);
  } finally {
    for (const fd of inputs) closeQuietly(fd);
  }
}

// A read that failed at once (sync), for the loop to find where it waits.
class ReadFailure {
  constructor(error) {
    this.error = error;
  }
}

// Reads the element file a block at a time, the next block read while
// this one is titled and the output before it written; then closes the
// output. Errors come as the command reports them, after the output.
function* titleOpenFiles(io, files, inputFd, magnitudeFd, outputFd) {
  let magnitudeBytes = Buffer.alloc(0);
  let magnitudeError;
  try {
    magnitudeBytes = yield* readWhole(io, magnitudeFd);
  } catch (error) {
    magnitudeError = error;
  }
  let outputOpen = true;
  const slabs = [Buffer.allocUnsafeSlow(OUTPUT_SLAB_SIZE), Buffer.allocUnsafeSlow(OUTPUT_SLAB_SIZE)];
  let slab = 0;
  let slabUsed = 0;
  const allocate = (length) => {
    if (slabUsed + length > OUTPUT_SLAB_SIZE) return Buffer.allocUnsafeSlow(length);
    slabUsed += length;
    return slabs[slab].subarray(slabUsed - length, slabUsed);
  };
  // The slab the next output goes into: the one whose write has ended.
  const nextSlab = () => {
    slab = 1 - slab;
    slabUsed = 0;
  };
  let run;
  try {
    run = core.startRun(magnitudeBytes, false, allocate);
  } catch (error) {
    closeQuietly(outputFd);
    throw error;
  }
  let inputError;
  let outputError;
  // One write under way at a time, in order; after a failed one, none.
  let writing;
  function* written() {
    try {
      yield writing;
    } catch (error) {
      if (outputError === undefined) outputError = error;
    }
    writing = undefined;
  }
  function startWrite(chunks) {
    if (chunks.length === 0 || outputError !== undefined) return;
    try {
      writing = io.start(writeAll(io, outputFd, chunks));
      // Awaited before the next write, or never if titling fails first.
      if (writing instanceof Promise) writing.catch(() => {});
    } catch (error) {
      outputError = error;
    }
  }
  function startRead(buffer) {
    try {
      const read = io.call("read", inputFd, buffer, 0, buffer.length, null);
      // Awaited later, or never if titling fails first.
      if (read instanceof Promise) read.catch(() => {});
      return read;
    } catch (error) {
      return new ReadFailure(error);
    }
  }
  let buffers = [Buffer.allocUnsafe(READ_SIZE), Buffer.allocUnsafe(READ_SIZE)];
  let reading = startRead(buffers[0]);
  try {
    for (;;) {
      let length = 0;
      try {
        length = yield reading;
        if (length instanceof ReadFailure) throw length.error;
      } catch (error) {
        inputError = error;
        length = 0;
      }
      if (length === 0) break;
      const read = buffers[0];
      buffers = [buffers[1], read];
      reading = startRead(buffers[0]);
      const output = run.feed(read.subarray(0, length));
      yield* written();
      startWrite(output);
      nextSlab();
    }
    const result = run.end();
    yield* written();
    startWrite(result.output);
    yield* written();
    outputOpen = false;
    try {
      yield io.call("close", outputFd);
    } catch (error) {
      if (outputError === undefined) outputError = error;
    }
    const messages = [];
    if (inputError !== undefined) messages.push(`${files.input} not read`);
    if (magnitudeError !== undefined) messages.push(`${files.magnitudes} not read`);
    if (outputError !== undefined) messages.push(`${files.output} not written`);
    if (messages.length > 0) {
      const code = inputError || magnitudeError ? "NIMBRAL_NOT_READ" : "NIMBRAL_NOT_WRITTEN";
      throw failure(messages, code, inputError || magnitudeError || outputError);
    }
  } finally {
    run.free();
    if (outputOpen) closeQuietly(outputFd);
  }
}

const asyncCalls = systemCalls(false);
const syncCalls = systemCalls(true);

// Titles the element file `input` into `output` from the magnitude file
// `magnitudes` ("skyglint.mag" by default), as the command does: resolves
// once the output is written and closed; rejects with the command's
// message, `code` and `status` 255.
function titleFile(input, output, magnitudes) {
  try {
    names(input, output, magnitudes);
  } catch (error) {
    return Promise.reject(error);
  }
  return asyncCalls.start(titleFiles(asyncCalls, input, output, magnitudes));
}

// The same at once, for today's callers: returns the exit status (0, or
// 255 after a failure) and the messages the command would print. A wrong
// argument type throws.
function titleFileSync(input, output, magnitudes) {
  names(input, output, magnitudes);
  try {
    syncCalls.start(titleFiles(syncCalls, input, output, magnitudes));
    return { status: 0, messages: "" };
  } catch (error) {
    if (error.status !== FAILURE_STATUS) throw error;
    return { status: FAILURE_STATUS, messages: error.message + "\n" };
  }
}

// A WHATWG TransformStream: Node.js 18 has the class in every realm,
// Node.js 16 in stream/web alone.
function titleWebStream(magnitudes) {
  const Stream = typeof TransformStream === "function" ? TransformStream : require("stream/web").TransformStream;
  return core.titleWebStream(magnitudes, Stream);
}

module.exports = {
  title: core.title,
  titleStream,
  titleWebStream,
  titleFile,
  titleFileSync,
};
