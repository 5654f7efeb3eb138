// What the merge's WebAssembly module takes from JavaScript: the run's
// output and its magnitude file (core.js gives the functions).
mergeInto(LibraryManager.library, {
  nimbral_output: function () {
    return 0;
  },
  nimbral_read_magnitudes: function () {
    return -1;
  },
});
