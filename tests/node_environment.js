// Gives the test build of the tool, under Node.js, the variables of the
// real environment that the tests set; a program that emscripten builds
// sees an environment of its own.
Module["preRun"] = Module["preRun"] || [];
Module["preRun"].push(function () {
  if (process.env.NIMBRAL_SCAN !== undefined) ENV.NIMBRAL_SCAN = process.env.NIMBRAL_SCAN;
});
