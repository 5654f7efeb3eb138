// The instruction families of the line-start scan and the checksum, one
// file each (platform_scan_*.cc); which of them a build holds is chosen by
// CMake for the target processor, and which runs, at start, by
// platform_scan.cc.

#ifndef NIMBRAL_PLATFORM_SCAN_H_
#define NIMBRAL_PLATFORM_SCAN_H_

#include <stddef.h>
#include <stdint.h>

#include "platform.h"

// The checksum reads columns 0 to 67 (CHECKSUM_COLUMN of element_line.h).
const size_t SUMMED_COLUMNS = 68;

extern const ScanFamily PLAIN_SCAN;  // any processor
#if defined(NIMBRAL_X86_64_SCANS)
extern const ScanFamily SSE2_SCAN;      // every x86-64 processor
extern const ScanFamily AVX2_SCAN;      // most since 2013
extern const ScanFamily AVX512BW_SCAN;  // servers since 2017, some laptops
#endif
#if defined(NIMBRAL_NEON_SCAN)
extern const ScanFamily NEON_SCAN;  // every arm64 processor
#endif
#if defined(NIMBRAL_SIMD128_SCAN)
extern const ScanFamily SIMD128_SCAN;  // WebAssembly engines since 2021
#endif

#endif  // NIMBRAL_PLATFORM_SCAN_H_
