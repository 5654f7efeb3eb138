// nimbral for Node.js: titles element files in memory, through streams
// and on disk, in this process. The merge itself is lib/nimbral.cjs.
"use strict";

const fs = require("fs");
const { Transform } = require("stream");
const core = require("./lib/nimbral.cjs");

const DEFAULT_MAGNITUDE_FILE = "skyglint.mag";
const FAILURE_STATUS = 255;
// Reads of 1 MiB, the run's own block: the next is read while this one is
// titled and the output before it written.
const READ_SIZE = 1 << 20;
// The magnitude file is read in pieces of the size its run reads them in.
const MAGNITUDE_READ_SIZE = 64 << 10;
// The output of a read goes into one of two slabs in turn, the other's
// being written meanwhile: reused, they cost no new memory. Titles make
// the output longer than the read, by less than two thirds (a title of
// at most 44 bytes for a line 1 of at least 70); any longer output would
// get memory of its own.
const OUTPUT_SLAB_SIZE = 2 * READ_SIZE;

// A Transform stream that titles the element file piped through it, as
// the command does: nothing is counted. A chunk refused or the stream
// destroyed frees its run at once.
function titleStream(magnitudes) {
  // A copy: the run reads the magnitude file as it goes, and the caller
  // may change its bytes meanwhile.
  const magnitudeBytes = new Uint8Array(core.toBytes(magnitudes, "magnitudes"));
  const run = core.startRun(magnitudeBytes, false);
  const pieces = core.chunkBytes();
  function pushAll(stream, feed, done) {
    let output;
    try {
      output = feed();
    } catch (error) {
      done(error);
      return;
    }
    for (const bytes of output) stream.push(bytes);
    done();
  }
  return new Transform({
    decodeStrings: false,
    transform(chunk, encoding, done) {
      // A string written with an encoding of its own is that encoding's bytes.
      const bytes = typeof chunk === "string" && !/^utf-?8$/i.test(encoding) ? Buffer.from(chunk, encoding) : chunk;
      pushAll(this, () => run.feed(pieces.of(bytes)), done);
    },
    flush(done) {
      pushAll(this, () => run.feed(pieces.end()).concat(run.end().output), done);
    },
    destroy(error, done) {
      run.free();
      done(error);
    },
  });
}

// What a failed titleFile rejects with, and titleFileSync reports:
// `messages` are the lines the command prints (none where it prints none,
// as for a magnitude file that did not close), `message` says them or
// what failed, and `status` is the command's exit status.
class TitleFileError extends Error {
  constructor(messages, code, cause, message) {
    super(message || messages.join("\n"));
    this.name = "TitleFileError";
    this.code = code;
    this.status = FAILURE_STATUS;
    this.messages = messages;
    if (cause !== undefined) this.cause = cause;
  }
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

// The run's memory, before any file is opened: without it the output
// cannot be written, and no file is touched.
function reserveRun(files, allocate) {
  try {
    return core.reserveRun(allocate);
  } catch (error) {
    throw new TitleFileError([`${files.output} not written`], "NIMBRAL_NO_MEMORY", error,
                             `${files.output} not written: no memory for a run`);
  }
}

function notOpened(name, cause) {
  return new TitleFileError([`${name} not opened`], "NIMBRAL_NOT_OPENED", cause);
}

function closeQuietly(fd) {
  try {
    fs.closeSync(fd);
  } catch (error) {
    // Closed already, or failed: nothing is left to lose.
  }
}

// A file's system calls as Promises, through Node's thread pool.
function call(name, ...args) {
  return new Promise((resolve, reject) => fs[name](...args, (error, result) => (error ? reject(error) : resolve(result))));
}

// Opens a file to be read; a directory is not opened, as it cannot be read.
async function openInput(name) {
  let fd;
  try {
    fd = await call("open", name, "r");
    if ((await call("fstat", fd)).isDirectory()) throw new Error("a directory");
    return fd;
  } catch (error) {
    if (fd !== undefined) closeQuietly(fd);
    throw notOpened(name, error);
  }
}

function openInputSync(name) {
  let fd;
  try {
    fd = fs.openSync(name, "r");
    if (fs.fstatSync(fd).isDirectory()) throw new Error("a directory");
    return fd;
  } catch (error) {
    if (fd !== undefined) closeQuietly(fd);
    throw notOpened(name, error);
  }
}

// Whether the output, as fstat gives it, may be cut: a regular file that
// is neither input. Devices and pipes are never refused or cut.
function outputToCut(name, output, inputs) {
  if (!output.isFile()) return false;
  for (const input of inputs)
    if (input.dev === output.dev && input.ino === output.ino)
      throw new TitleFileError([`${name} not opened: it is also an input file`], "NIMBRAL_OUTPUT_IS_INPUT");
  return true;
}

// Opens the output without a moment in which an input could be lost:
// opened uncut, compared with the inputs, and only then cut.
async function openOutput(name, inputs) {
  let fd;
  try {
    fd = await call("open", name, fs.constants.O_WRONLY | fs.constants.O_CREAT, 0o666);
    const stats = [];
    for (const input of inputs) stats.push(await call("fstat", input, { bigint: true }));
    const output = await call("fstat", fd, { bigint: true });
    if (outputToCut(name, output, stats) && output.size > 0n) await call("ftruncate", fd, 0);
    return fd;
  } catch (error) {
    if (fd !== undefined) closeQuietly(fd);
    throw error instanceof TitleFileError ? error : notOpened(name, error);
  }
}

function openOutputSync(name, inputs) {
  let fd;
  try {
    fd = fs.openSync(name, fs.constants.O_WRONLY | fs.constants.O_CREAT, 0o666);
    const stats = inputs.map((input) => fs.fstatSync(input, { bigint: true }));
    const output = fs.fstatSync(fd, { bigint: true });
    if (outputToCut(name, output, stats) && output.size > 0n) fs.ftruncateSync(fd, 0);
    return fd;
  } catch (error) {
    if (fd !== undefined) closeQuietly(fd);
    throw error instanceof TitleFileError ? error : notOpened(name, error);
  }
}

// The magnitude file, read in pieces to its end or to a read error, which
// ends it too: the records read before the error still give their titles,
// as the command's run reads them. Returns the reader a run starts on and
// the error, if one ended the file.
function magnitudeReader(pieces, error) {
  let piece = 0;
  let at = 0;
  const read = (into) => {
    while (piece < pieces.length && at === pieces[piece].length) {
      piece++;
      at = 0;
    }
    if (piece === pieces.length) return error === undefined ? 0 : -1;
    const length = Math.min(into.length, pieces[piece].length - at);
    into.set(pieces[piece].subarray(at, at + length));
    at += length;
    return length;
  };
  return { read, error };
}

async function readMagnitudes(fd) {
  const pieces = [];
  try {
    for (;;) {
      const piece = Buffer.allocUnsafe(MAGNITUDE_READ_SIZE);
      const length = await call("read", fd, piece, 0, piece.length, null);
      if (length === 0) return magnitudeReader(pieces);
      pieces.push(piece.subarray(0, length));
    }
  } catch (error) {
    return magnitudeReader(pieces, error);
  }
}

function readMagnitudesSync(fd) {
  const pieces = [];
  try {
    for (;;) {
      const piece = Buffer.allocUnsafe(MAGNITUDE_READ_SIZE);
      const length = fs.readSync(fd, piece, 0, piece.length, null);
      if (length === 0) return magnitudeReader(pieces);
      pieces.push(piece.subarray(0, length));
    }
  } catch (error) {
    return magnitudeReader(pieces, error);
  }
}

// A write that took nothing: the output is not whole, as after an error.
function nothingWritten() {
  const error = new Error("a write took no bytes");
  error.code = "EIO";
  return error;
}

// Writes the chunks in order, in as few calls as the system takes them.
// Resolves to the error that stopped it, or undefined; never rejects.
async function writeAll(fd, chunks) {
  try {
    let written = chunks.length === 0 ? 0 : await call("writev", fd, chunks, null);
    for (const chunk of chunks) {
      for (let at = written; at < chunk.length; ) {
        const length = await call("write", fd, chunk, at, chunk.length - at, null);
        if (length === 0) throw nothingWritten();
        at += length;
      }
      written = Math.max(0, written - chunk.length);
    }
    return undefined;
  } catch (error) {
    return error;
  }
}

function writeAllSync(fd, chunks) {
  try {
    let written = chunks.length === 0 ? 0 : fs.writevSync(fd, chunks, null);
    for (const chunk of chunks) {
      for (let at = written; at < chunk.length; ) {
        const length = fs.writeSync(fd, chunk, at, chunk.length - at, null);
        if (length === 0) throw nothingWritten();
        at += length;
      }
      written = Math.max(0, written - chunk.length);
    }
    return undefined;
  } catch (error) {
    return error;
  }
}

// A read of the element file as a value: { length } or { error }.
function readInput(fd, buffer) {
  return call("read", fd, buffer, 0, buffer.length, null).then((length) => ({ length }), (error) => ({ error, length: 0 }));
}

// Two slabs that a run's output goes into in turn (see OUTPUT_SLAB_SIZE).
function outputSlabs() {
  const slabs = [Buffer.allocUnsafeSlow(OUTPUT_SLAB_SIZE), Buffer.allocUnsafeSlow(OUTPUT_SLAB_SIZE)];
  let slab = 0;
  let used = 0;
  return {
    allocate(length) {
      if (used + length > OUTPUT_SLAB_SIZE) return Buffer.allocUnsafeSlow(length);
      used += length;
      return slabs[slab].subarray(used - length, used);
    },
    // The next output goes into the other slab, whose write has ended.
    turn() {
      slab = 1 - slab;
      used = 0;
    },
  };
}

// What the command says at the end of a run, as a TitleFileError, or
// undefined if all went well. A magnitude file that did not close fails
// the run without a word, as the command fails it.
function outcome(files, errors) {
  const messages = [];
  if (errors.input) messages.push(`${files.input} not read`);
  if (errors.magnitudes) messages.push(`${files.magnitudes} not read`);
  if (errors.output) messages.push(`${files.output} not written`);
  const cause = errors.input || errors.magnitudes || errors.output || errors.magnitudeClose;
  if (cause === undefined) return undefined;
  const code = errors.input || errors.magnitudes ? "NIMBRAL_NOT_READ"
    : errors.output ? "NIMBRAL_NOT_WRITTEN" : "NIMBRAL_NOT_CLOSED";
  return new TitleFileError(messages, code, cause, messages.length > 0 ? undefined : `${files.magnitudes} not closed`);
}

// Closes the three files once nothing is queued on them; a failed close
// of the output or the magnitude file is an error of the run.
async function closeFiles(fds, errors) {
  closeQuietly(fds.input);
  try {
    await call("close", fds.output);
  } catch (error) {
    errors.output = errors.output || error;
  }
  try {
    await call("close", fds.magnitudes);
  } catch (error) {
    errors.magnitudeClose = error;
  }
}

function closeFilesSync(fds, errors) {
  closeQuietly(fds.input);
  try {
    fs.closeSync(fds.output);
  } catch (error) {
    errors.output = errors.output || error;
  }
  try {
    fs.closeSync(fds.magnitudes);
  } catch (error) {
    errors.magnitudeClose = error;
  }
}

// Titles the element file `input` into `output` from the magnitude file
// `magnitudes` ("skyglint.mag" by default), as the command does: resolves
// once the output is written and closed; rejects with a TitleFileError
// (the command's messages, a code and status 255), or a TypeError for a
// name of another type. The next block is read while this one is titled
// and the output before it written.
async function titleFile(input, output, magnitudes) {
  const files = names(input, output, magnitudes);
  const slabs = outputSlabs();
  const run = reserveRun(files, slabs.allocate);
  const fds = {};
  try {
    fds.input = await openInput(files.input);
    fds.magnitudes = await openInput(files.magnitudes);
    fds.output = await openOutput(files.output, [fds.input, fds.magnitudes]);
  } catch (error) {
    for (const fd of Object.values(fds)) closeQuietly(fd);
    run.free();
    throw error;
  }
  const errors = {};
  const magnitudeFile = await readMagnitudes(fds.magnitudes);
  errors.magnitudes = magnitudeFile.error;
  run.start(magnitudeFile.read, false);
  let blocks = [Buffer.allocUnsafe(READ_SIZE), Buffer.allocUnsafe(READ_SIZE)];
  let reading = readInput(fds.input, blocks[0]);
  let writing = Promise.resolve(undefined);
  try {
    for (;;) {
      const read = await reading;
      errors.input = read.error;
      if (read.length === 0) break;
      const block = blocks[0];
      blocks = [blocks[1], block];
      reading = readInput(fds.input, blocks[0]);
      const output = run.feed(block.subarray(0, read.length));
      errors.output = errors.output || (await writing);
      writing = errors.output ? writing : writeAll(fds.output, output);
      slabs.turn();
    }
    const rest = run.end().output;
    errors.output = errors.output || (await writing);
    if (!errors.output) errors.output = await writeAll(fds.output, rest);
  } finally {
    run.free();
    await reading;
    await writing;
    await closeFiles(fds, errors);
  }
  const failed = outcome(files, errors);
  if (failed) throw failed;
}

// The same at once, one block at a time: returns the command's exit
// status (0, or 255 after a failure) and the lines it prints. A name of
// another type throws a TypeError.
function titleFileSync(input, output, magnitudes) {
  const files = names(input, output, magnitudes);
  const failed = titleFilesSync(files);
  return failed ? { status: FAILURE_STATUS, messages: failed.messages } : { status: 0, messages: [] };
}

// The run of titleFileSync: a TitleFileError, or undefined. Nothing else
// runs meanwhile, so the element file is read straight into the run's
// memory and the output written straight from it.
function titleFilesSync(files) {
  const errors = {};
  const fds = {};
  const output = {
    write(views) {
      errors.output = writeAllSync(fds.output, views);
      return errors.output === undefined;
    },
  };
  let run;
  try {
    run = reserveRun(files, output);
    fds.input = openInputSync(files.input);
    fds.magnitudes = openInputSync(files.magnitudes);
    fds.output = openOutputSync(files.output, [fds.input, fds.magnitudes]);
  } catch (error) {
    for (const fd of Object.values(fds)) closeQuietly(fd);
    if (run) run.free();
    return error;
  }
  const magnitudeFile = readMagnitudesSync(fds.magnitudes);
  errors.magnitudes = magnitudeFile.error;
  run.start(magnitudeFile.read, false);
  try {
    for (;;) {
      const space = run.input();
      let length = 0;
      try {
        length = fs.readSync(fds.input, space, 0, space.length, null);
      } catch (error) {
        errors.input = error;
      }
      if (length === 0) break;
      run.added(length);
    }
    run.end();
  } finally {
    run.free();
    closeFilesSync(fds, errors);
  }
  return outcome(files, errors);
}

// A WHATWG TransformStream: Node.js 18 has the class in every realm,
// Node.js 16 in stream/web alone.
function titleWebStream(magnitudes) {
  const Stream = typeof TransformStream === "function" ? TransformStream : require("stream/web").TransformStream;
  return core.titleWebStream(magnitudes, Stream);
}

module.exports = {
  TitleFileError,
  title: core.title,
  titleStream,
  titleWebStream,
  titleFile,
  titleFileSync,
};
