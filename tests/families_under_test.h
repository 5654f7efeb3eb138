// The scan families a test runs its cases on: every one that this build
// holds and this processor runs. The others are named once on standard
// output as skipped.

#ifndef NIMBRAL_TESTS_FAMILIES_UNDER_TEST_H_
#define NIMBRAL_TESTS_FAMILIES_UNDER_TEST_H_

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "scan/scan_family.h"

// The families this build holds, plainest first.
inline std::vector<std::string> built_family_names() {
#define NIMBRAL_SCAN_FAMILY_NAME(symbol, listed_name, runs) listed_name,
  return {NIMBRAL_SCAN_FAMILY_LIST(NIMBRAL_SCAN_FAMILY_NAME)};
#undef NIMBRAL_SCAN_FAMILY_NAME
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

#endif  // NIMBRAL_TESTS_FAMILIES_UNDER_TEST_H_
