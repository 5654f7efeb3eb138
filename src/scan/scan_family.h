// The scan families: the line-start scan and the element-line checksum,
// the two loops that see every byte or every element line, each in one
// family of instructions a file in this folder (plain.cc, sse2.cc, ...).
// Which families a build holds is chosen by CMake for the target processor
// from families.txt; which of them runs, at start, by scan_family.cc.

#ifndef NIMBRAL_SCAN_SCAN_FAMILY_H_
#define NIMBRAL_SCAN_SCAN_FAMILY_H_

#include <stddef.h>
#include <stdint.h>

#include "element_line.h"      // SUMMED_COLUMNS
#include "scan_family_list.h"  // written by CMake from families.txt

// The line-start scan works on chunks of this many bytes, one bit a byte.
const size_t SCAN_CHUNK_SIZE = 64;

// The line-start scan and the element-line checksum in one family of
// instructions. Every family gives the same results as the plain one.
struct ScanFamily {
  const char *name;  // as families.txt names it

  // For each of `chunks` 64-byte chunks at `bytes`, sets bit i of
  // line_starts[k] when byte i of chunk k follows an LF, and of
  // candidates[k] when it also is '1': where an element line 1 may start.
  // Reads the byte before `bytes` too.
  void (*scan_chunks)(const char *bytes, size_t chunks, uint64_t *line_starts,
                      uint64_t *candidates);

  // The checksum share of columns 0 to 67 of an element line: each of '1'
  // to '9' its value, a minus sign 1, every other byte nothing. Returns -1
  // if any of those columns holds a control byte (below 32 as a signed
  // value). Reads exactly those SUMMED_COLUMNS columns.
  int (*sum_check_columns)(const char *line);
};

// Each family's functions, defined in its file.
#define NIMBRAL_DECLARE_SCAN_FAMILY(symbol, listed_name, runs) extern const ScanFamily symbol;
NIMBRAL_SCAN_FAMILY_LIST(NIMBRAL_DECLARE_SCAN_FAMILY)
#undef NIMBRAL_DECLARE_SCAN_FAMILY

// How many families this build holds: one enumerator a family, then the
// count.
#define NIMBRAL_ENUMERATE_SCAN_FAMILY(symbol, listed_name, runs) symbol##_INDEX,
enum ScanFamilyIndex {
  NIMBRAL_SCAN_FAMILY_LIST(NIMBRAL_ENUMERATE_SCAN_FAMILY) BUILT_SCAN_FAMILIES
};
#undef NIMBRAL_ENUMERATE_SCAN_FAMILY
const size_t MAX_SCAN_FAMILIES = BUILT_SCAN_FAMILIES;

// The family the line loop and the element-line check use: at start the
// widest this processor runs.
extern const ScanFamily *scan_family;

// Every family this build holds and this processor runs, plain first and
// the widest last, in `families` (room for MAX_SCAN_FAMILIES); returns
// their count.
size_t runnable_scan_families(const ScanFamily **families);

// Makes the runnable family of that name the one in use. Returns false,
// changing nothing, if there is none.
bool choose_scan_family(const char *name);

#endif  // NIMBRAL_SCAN_SCAN_FAMILY_H_
