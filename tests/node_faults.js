// Makes Node.js's file calls fail as the system seldom makes them fail, so
// that a test can see what the npm package's command, titleFile and
// titleFileSync, and the tool built for Node.js (whose C library reads and
// writes through the same calls), make of it. Preloaded with
// `node --require node_faults.js`, it takes its faults from the
// environment; a test in the same process calls install(faults) instead.
//
//   NIMBRAL_FAIL_READ=PATH and NIMBRAL_FAIL_READ_AFTER=N
//                  reads of that file deliver N bytes in all, then fail (EIO)
//   NIMBRAL_FAIL_CLOSE=PATH
//                  closing that file closes it, then reports failure (EIO)
//   NIMBRAL_FAIL_WRITE=PATH and NIMBRAL_FAIL_WRITE_AFTER=N
//                  writes to that file take N bytes in all, then one fails
//                  (EIO; or, with NIMBRAL_FAIL_WRITE_AS_ZERO=1, takes no
//                  byte and returns 0), and later ones write as usual
//
// PATH is resolved as the file's real path; a descriptor is matched by
// the name it was opened with.
"use strict";

const fs = require("fs");
const path = require("path");

function ioError(call) {
  const error = new Error(`EIO: i/o error, ${call} (injected)`);
  error.code = "EIO";
  error.errno = -5;
  error.syscall = call;
  return error;
}

// The real path of a name, or the name resolved where the file is new.
function realPath(name) {
  const text = name instanceof URL ? name.pathname : String(name);
  try {
    return fs.realpathSync(text);
  } catch (error) {
    return path.resolve(text);
  }
}

const real = {};
for (const name of ["open", "openSync", "read", "readSync", "write", "writeSync", "writev", "writevSync",
                    "close", "closeSync"])
  real[name] = fs[name];

// Puts the faults in place: { read, readAfter, close, write, writeAfter, writeAsZero }.
function install(faults) {
  const opened = new Map();
  const target = (fd, file) => file !== undefined && opened.get(fd) === file;
  const readFile = faults.read && realPath(faults.read);
  const closeFile = faults.close && realPath(faults.close);
  const writeFile = faults.write && realPath(faults.write);
  let readLeft = Number(faults.readAfter || 0);
  let writeLeft = Number(faults.writeAfter || 0);
  let writeFailed = false;

  fs.openSync = function (name, ...rest) {
    const fd = real.openSync.call(fs, name, ...rest);
    opened.set(fd, realPath(name));
    return fd;
  };
  fs.open = function (name, ...rest) {
    const done = rest.pop();
    real.open.call(fs, name, ...rest, (error, fd) => {
      if (!error) opened.set(fd, realPath(name));
      done(error, fd);
    });
  };

  // How many of `length` bytes a read may deliver, or an error.
  const readable = (length) => {
    if (readLeft === 0) return ioError("read");
    const allowed = Math.min(length, readLeft);
    readLeft -= allowed;
    return allowed;
  };
  fs.readSync = function (fd, buffer, offset, length, position) {
    if (!target(fd, readFile)) return real.readSync.apply(fs, arguments);
    const allowed = readable(length);
    if (allowed instanceof Error) throw allowed;
    return real.readSync.call(fs, fd, buffer, offset, allowed, position);
  };
  fs.read = function (fd, buffer, offset, length, position, done) {
    if (!target(fd, readFile)) return real.read.apply(fs, arguments);
    const allowed = readable(length);
    if (allowed instanceof Error) return process.nextTick(done, allowed);
    return real.read.call(fs, fd, buffer, offset, allowed, position, done);
  };

  // How many of `length` bytes a write may take (0 for a write that
  // returns 0), or an error; null where the write goes ahead unchanged.
  const writable = (length) => {
    if (writeFailed || length === 0) return null;
    if (writeLeft === 0) {
      writeFailed = true;
      return faults.writeAsZero ? 0 : ioError("write");
    }
    const allowed = Math.min(length, writeLeft);
    writeLeft -= allowed;
    return allowed;
  };
  const total = (buffers) => buffers.reduce((sum, buffer) => sum + buffer.length, 0);
  // The first `length` bytes of a list of buffers.
  const front = (buffers, length) => Buffer.concat(buffers.map((b) => Buffer.from(b.buffer, b.byteOffset, b.length)))
    .subarray(0, length);
  fs.writeSync = function (fd, buffer, offset, length, position) {
    if (!target(fd, writeFile) || typeof buffer === "string") return real.writeSync.apply(fs, arguments);
    offset = offset || 0;
    length = length === undefined ? buffer.length - offset : length;
    const allowed = writable(length);
    if (allowed === null) return real.writeSync.apply(fs, arguments);
    if (allowed instanceof Error) throw allowed;
    return allowed === 0 ? 0 : real.writeSync.call(fs, fd, buffer, offset, allowed, position);
  };
  fs.write = function (fd, buffer, offset, length, position, done) {
    if (!target(fd, writeFile) || typeof buffer === "string") return real.write.apply(fs, arguments);
    const allowed = writable(length);
    if (allowed === null) return real.write.apply(fs, arguments);
    if (allowed instanceof Error) return process.nextTick(done, allowed);
    if (allowed === 0) return process.nextTick(done, null, 0, buffer);
    return real.write.call(fs, fd, buffer, offset, allowed, position, done);
  };
  fs.writevSync = function (fd, buffers, position) {
    if (!target(fd, writeFile)) return real.writevSync.apply(fs, arguments);
    const allowed = writable(total(buffers));
    if (allowed === null) return real.writevSync.apply(fs, arguments);
    if (allowed instanceof Error) throw allowed;
    return allowed === 0 ? 0 : real.writeSync.call(fs, fd, front(buffers, allowed), 0, allowed, position);
  };
  fs.writev = function (fd, buffers, position, done) {
    if (!target(fd, writeFile)) return real.writev.apply(fs, arguments);
    const allowed = writable(total(buffers));
    if (allowed === null) return real.writev.apply(fs, arguments);
    if (allowed instanceof Error) return process.nextTick(done, allowed);
    if (allowed === 0) return process.nextTick(done, null, 0, buffers);
    return real.write.call(fs, fd, front(buffers, allowed), 0, allowed, position, done);
  };

  fs.closeSync = function (fd) {
    const failing = target(fd, closeFile);
    opened.delete(fd);
    real.closeSync.call(fs, fd);
    if (failing) throw ioError("close");
  };
  fs.close = function (fd, done) {
    const failing = target(fd, closeFile);
    opened.delete(fd);
    real.close.call(fs, fd, (error) => done(error || (failing ? ioError("close") : null)));
  };
}

// Puts the real calls back.
function uninstall() {
  Object.assign(fs, real);
}

const environment = process.env;
if (environment.NIMBRAL_FAIL_READ || environment.NIMBRAL_FAIL_CLOSE || environment.NIMBRAL_FAIL_WRITE)
  install({
    read: environment.NIMBRAL_FAIL_READ,
    readAfter: environment.NIMBRAL_FAIL_READ_AFTER,
    close: environment.NIMBRAL_FAIL_CLOSE,
    write: environment.NIMBRAL_FAIL_WRITE,
    writeAfter: environment.NIMBRAL_FAIL_WRITE_AFTER,
    writeAsZero: environment.NIMBRAL_FAIL_WRITE_AS_ZERO === "1",
  });

module.exports = { install, uninstall };
