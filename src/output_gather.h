// The output, gathered: unchanged runs of the input long enough to be worth
// it are handed to the system where they lie, in the input block; titles
// and short runs are copied into an arena; and all of it is written in as
// few calls as the system allows.

#ifndef NIMBRAL_OUTPUT_GATHER_H_
#define NIMBRAL_OUTPUT_GATHER_H_

#include <stddef.h>
#include <stdio.h>

// Runs at least this long are written from where they lie; shorter ones,
// which cost the system more per byte to gather than to copy here, go into
// the arena. Titles are always shorter, so they may be built anywhere.
const size_t BY_REFERENCE_SIZE = 4 << 10;
const size_t OUTPUT_ARENA_SIZE = 256 << 10;

// Starts gathering output for `output`.
void start_output(FILE *output);

// Adds `length` bytes at `bytes` to the output. Bytes of BY_REFERENCE_SIZE
// or more are not copied: they must stay where they are until the next
// flush_output.
void add_output(const char *bytes, size_t length);

// Writes what has been gathered.
void flush_output();

// Whether a write has failed since start_output.
bool output_failed();

#endif  // NIMBRAL_OUTPUT_GATHER_H_
