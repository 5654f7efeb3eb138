// What the merge's WebAssembly module takes from JavaScript: the run's
// output (core.js gives the function).
mergeInto(LibraryManager.library, {
  nimbral_output: function () {
    return 0;
  },
});
