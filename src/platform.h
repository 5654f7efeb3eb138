// What differs between systems: opening the files so that an output which
// is also an input can never be emptied, and the vector instructions that
// find line ends and sum checksums. One implementation a system
// (platform_posix.cc, platform_win32.cc) and one a processor family
// (platform_scan.cc), chosen when the build is configured; every other unit
// uses only the standard library.

#ifndef NIMBRAL_PLATFORM_H_
#define NIMBRAL_PLATFORM_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// Opens a file to be read as an untranslated stream ("rb"). Returns null if
// it cannot be opened or is a directory, which some systems open but none
// can read.
FILE *open_input_file(const char *name);

enum OutputOpening {
  OUTPUT_OPENED,
  OUTPUT_NOT_OPENED,
  OUTPUT_IS_INPUT,  // the opened file is `input` or `magnitude`
};

// Opens the output as an untranslated stream ("wb") without a moment in
// which an input could be lost: the file is opened without being emptied,
// its identity compared with that of both open inputs, and only then is a
// regular file cut to length 0. Devices and pipes are never refused or cut.
// On OUTPUT_OPENED `*output` is the stream; otherwise nothing was changed.
OutputOpening open_output_file(const char *name, FILE *input, FILE *magnitude, FILE **output);

// The line-end scan works on chunks of this many bytes, one bit a byte.
const size_t SCAN_CHUNK_SIZE = 64;

// For each of `chunks` 64-byte chunks at `bytes`, sets bit i of
// line_feeds[k] when byte i of chunk k is LF, and of ones[k] when it is '1'.
// The vector version uses the widest instructions this build may assume;
// the plain one runs anywhere, and the two give the same masks.
void scan_chunks(const char *bytes, size_t chunks, uint64_t *line_feeds, uint64_t *ones);
void scan_chunks_plain(const char *bytes, size_t chunks, uint64_t *line_feeds, uint64_t *ones);

// The checksum share of columns 0 to 67 of an element line: each of '1' to
// '9' its value, a minus sign 1, every other byte nothing. Returns -1 if
// any of those columns holds a control byte (below 32 as a signed value).
// Reads exactly those 68 columns (CHECKSUM_COLUMN of element_line.h).
// Vector and plain versions, as above.
int sum_check_columns(const char *line);
int sum_check_columns_plain(const char *line);

// The name of the instructions the vector versions use, for the tests.
const char *scan_instructions();

#endif  // NIMBRAL_PLATFORM_H_
