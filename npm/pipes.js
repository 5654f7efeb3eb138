// Run before the program under Node.js (emscripten's --pre-js): a file
// that is no regular file, a pipe above all (/dev/stdin, /dev/stdout), is
// read and written in turn, where emscripten would read and write it at
// positions, which a pipe refuses. A close that fails still lets the file
// go, as the system's close does: emscripten would keep it open and close
// it again at the exit, which then fails the program with status 1.
Module["preRun"] = [].concat(Module["preRun"] || [], function () {
  var open = FS.open;
  FS.open = function () {
    var stream = open.apply(this, arguments);
    if (stream.nfd !== undefined) {
      var status = fs.fstatSync(stream.nfd);
      if (!status.isFile() && !status.isBlockDevice()) stream.seekable = false;
    }
    return stream;
  };
  var close = FS.close;
  FS.close = function (stream) {
    try {
      return close.apply(this, arguments);
    } catch (error) {
      if (FS.getStream(stream.fd) === stream) FS.closeStream(stream.fd);
      throw error;
    }
  };
});
