// The choice of instruction family for the line-start scan and the
// checksum, made once at start from what the processor reports: the widest
// it runs. Plain first, then each wider family, as in platform_scan.h.

#include <string.h>

#include "platform.h"
#include "platform_scan.h"

// The families this build holds, from the plainest to the widest.
static const ScanFamily *const BUILT_FAMILIES[] = {
    &PLAIN_SCAN,
#if defined(NIMBRAL_X86_64_SCANS)
    &SSE2_SCAN,    &AVX2_SCAN, &AVX512BW_SCAN,
#endif
#if defined(NIMBRAL_NEON_SCAN)
    &NEON_SCAN,
#endif
#if defined(NIMBRAL_SIMD128_SCAN)
    &SIMD128_SCAN,
#endif
};
static_assert(sizeof BUILT_FAMILIES / sizeof BUILT_FAMILIES[0] <= MAX_SCAN_FAMILIES,
              "room for every family");

// Whether this processor runs a family. SSE2 is part of every x86-64
// processor and Advanced SIMD of every arm64 one; the compiler's check of
// the others asks the processor and the system, which must save the wider
// registers. A WebAssembly module that loaded runs simd128.
static bool processor_runs(const ScanFamily *family) {
#if defined(NIMBRAL_X86_64_SCANS)
  __builtin_cpu_init();  // the choice is made before main, maybe before the
                         // run-time library has looked at the processor
  if (family == &AVX2_SCAN)
    return __builtin_cpu_supports("avx2");
  if (family == &AVX512BW_SCAN)
    return __builtin_cpu_supports("avx512bw");
#endif
  (void)family;
  return true;
}

size_t runnable_scan_families(const ScanFamily **families) {
  size_t count = 0;
  for (const ScanFamily *family : BUILT_FAMILIES)
    if (processor_runs(family))  // GCOVR_EXCL_BR_LINE: measured where every family runs
      families[count++] = family;
  return count;
}

static const ScanFamily *fastest_scan_family() {
  const ScanFamily *families[MAX_SCAN_FAMILIES];
  size_t count = runnable_scan_families(families);
  return families[count - 1];
}

const ScanFamily *scan_family = fastest_scan_family();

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
