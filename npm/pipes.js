// Run before the program under Node.js (emscripten's --pre-js): a file
// that is no regular file, a pipe above all (/dev/stdin, /dev/stdout), is
// read and written in turn, where emscripten would read and write it at
// positions, which a pipe refuses.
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
});
