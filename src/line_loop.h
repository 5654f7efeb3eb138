// The merge of the two files: the line loop copies the element file to the
// output with a delay of one line, and hands each line to title
// substitution (title_substitution.h), which gives every matched element
// set its title on the way.
//
// The loop behaves exactly as one that reads one line at a time with a
// bounded read of 119 bytes, hands each line to the per-line step and then
// writes the line read before it. But it reads the input in large blocks
// (input_blocks.h), finds line starts with a vector scan (scan/), looks
// only at lines that start with '1' (no other line can be an element line
// 1 and so get a title), and writes unchanged runs of lines straight from
// the block (output_gather.h): it costs little more than a plain copy.

#ifndef NIMBRAL_LINE_LOOP_H_
#define NIMBRAL_LINE_LOOP_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "input_blocks.h"

// The smallest read the line loop can work with (see line_loop.cc).
const size_t MIN_INPUT_BLOCK_SIZE = 256;

// What a merge found, for a caller that shows it: the element sets (lines
// that start a line and pass the element-line check as a line 1), and
// those of them whose catalogue number matched a record, so that their
// title is the record's (placed, or already in place).
struct MergeCounts {
  uint64_t element_sets;
  uint64_t titled;
};

// Merges `input` with the magnitude file into `output`. The first
// magnitude record must already be loaded. Returns false if a write
// failed; a read error is left on the input's error indicator, and the
// close of the output is the caller's. `reading` says whether the input is
// read ahead on a thread of its own (input_blocks.h). `block_size`
// (MIN_INPUT_BLOCK_SIZE to INPUT_BLOCK_SIZE) is how much is read at a time;
// tests use small ones to put line ends at block edges. With `counts`, the
// merge counts into it, which costs it the look at every line 1 that
// cannot get a title; without, it looks at as few lines as it can.
bool merge_pass(FILE *input, FILE *magnitude, FILE *output, InputReading reading = READ_IN_TURN,
                size_t block_size = INPUT_BLOCK_SIZE, MergeCounts *counts = nullptr);

#endif  // NIMBRAL_LINE_LOOP_H_
