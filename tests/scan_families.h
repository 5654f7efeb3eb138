// The scan families a test runs its cases on: every one that this build
// holds and this processor runs. The others are named once on standard
// output as skipped.

#ifndef NIMBRAL_TESTS_SCAN_FAMILIES_H_
#define NIMBRAL_TESTS_SCAN_FAMILIES_H_

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform.h"

// The families a build for this processor holds, plainest first.
inline std::vector<std::string> built_family_names() {
#if defined(__x86_64__) || defined(_M_X64)
  return {"plain", "SSE2", "AVX2", "AVX-512BW"};
#elif defined(__aarch64__)
  return {"plain", "NEON"};
#elif defined(__wasm_simd128__)
  return {"plain", "SIMD128"};
#else
  return {"plain"};
#endif
}

inline std::vector<const ScanFamily *> runnable_families() {
  const ScanFamily *families[MAX_SCAN_FAMILIES];
  return std::vector<const ScanFamily *>(families, families + runnable_scan_families(families));
}

inline std::vector<const ScanFamily *> families_to_test() {
  std::vector<const ScanFamily *> runnable = runnable_families();
  static bool said = false;
  for (const std::string &name : built_family_names()) {
    bool runs = false;
    for (const ScanFamily *family : runnable)
      runs = runs || name == family->name;
    if (!runs && !said)
      printf("skipped: the %s scan, which this processor cannot run\n", name.c_str());
  }
  said = true;
  return runnable;
}

// Runs a test with one family, and puts back the one in use before.
class WithScanFamily {
 public:
  explicit WithScanFamily(const ScanFamily *family) : before_(scan_family) {
    scan_family = family;
  }
  ~WithScanFamily() {
    scan_family = before_;
  }

 private:
  const ScanFamily *before_;
};

#endif  // NIMBRAL_TESTS_SCAN_FAMILIES_H_
