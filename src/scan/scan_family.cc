// The choice of scan family, made once at start from what the processor
// reports: the widest it runs. The families come from the list CMake
// writes from families.txt, plainest first.

#include "scan_family.h"

#include <string.h>

// Each listed family this processor runs, in the list's order. SSE2 is
// part of every x86-64 processor and Advanced SIMD of every arm64 one; the
// others are asked of the processor and the system, which must save the
// wider registers. A WebAssembly module that loaded runs simd128.
size_t runnable_scan_families(const ScanFamily **families) {
  size_t count = 0;
#define NIMBRAL_IF_RUNNABLE(symbol, listed_name, runs) \
  if (runs)                                            \
    families[count++] = &(symbol);
  NIMBRAL_SCAN_FAMILY_LIST(NIMBRAL_IF_RUNNABLE)  // GCOVR_EXCL_BR_LINE: measured where all run
#undef NIMBRAL_IF_RUNNABLE
  return count;
}

static const ScanFamily *widest_scan_family() {
  const ScanFamily *families[MAX_SCAN_FAMILIES];
  size_t count = runnable_scan_families(families);
  return families[count - 1];
}

const ScanFamily *scan_family = widest_scan_family();

bool choose_scan_family(const char *name) {
  const ScanFamily *families[MAX_SCAN_FAMILIES];
  size_t count = runnable_scan_families(families);
  for (size_t index = 0; index < count; index++)
    if (strcmp(families[index]->name, name) == 0) {
      scan_family = families[index];
      return true;
    }
  return false;
}
