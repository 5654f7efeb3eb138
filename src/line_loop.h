// nimbral as a library: the merge of an element file with a magnitude file,
// one run held by its caller and fed in pieces, as zlib's z_stream is.
//
//   MergeRun *run = <the caller's: static, or allocated once per run>;
//   start_merge(run, magnitudes, sink, counting);
//   feed_merge(run, bytes, length);       // as often as there are pieces
//   MergeResult result = end_merge(run);  // the counts; what failed
//
// The element file goes in as pieces of any size, one byte to megabytes:
// any cut of it gives the same output as the whole. The output leaves
// through the caller's sink, in gathered pieces, while the run is fed and
// at its end; the magnitude file comes from the caller's source. Nothing is
// allocated and nothing outside the run is changed, so runs in one thread
// or in several never meet. A run is started again for the next merge.
//
// The loop behaves exactly as one that reads one line at a time with a
// bounded read of MAX_LINE_PIECE bytes, hands each line to the per-line
// step (title_substitution.h) and then writes the line read before it. But
// it takes the input in large blocks, finds line starts with a vector scan
// (scan/), looks only at lines that start with '1' (no other line can be
// an element line 1 and so get a title), and writes unchanged runs of
// lines straight from the block (output_gather.h): it costs little more
// than a plain copy.

#ifndef NIMBRAL_LINE_LOOP_H_
#define NIMBRAL_LINE_LOOP_H_

#include <stddef.h>
#include <stdint.h>

#include "element_line.h"
#include "output_gather.h"
#include "title_substitution.h"

// Blocks of 1 MiB measured as fast as 4 MiB ones or faster, on ext4 and on
// tmpfs: what is read, scanned and gathered stays in the cache.
const size_t INPUT_BLOCK_SIZE = 1 << 20;
// The smallest block the line loop can work with (see line_loop.cc).
const size_t MIN_INPUT_BLOCK_SIZE = 256;
// The most the loop carries over from one block to the next.
const size_t MAX_CARRIED = 512;
// Room a block needs before its first byte, for the carried bytes and the
// byte before them, and after its last, for the zeros that end the input.
const size_t ROOM_BEFORE_BLOCK = 1 + MAX_CARRIED;
const size_t ROOM_AFTER_BLOCK = 64;

// What a merge found, for a caller that shows it: the element sets (lines
// that start a line and pass the element-line check as a line 1), and
// those of them whose catalogue number matched a record, so that their
// title is the record's (placed, or already in place).
struct MergeCounts {
  uint64_t element_sets;
  uint64_t titled;
};

// The first titles a counting run placed, for a caller to show what
// titling did: each title with its line end, and the catalogue number of
// the line 1 it went with.
const size_t PREVIEW_TITLES = 3;
struct TitlePreview {
  size_t count;
  char numbers[PREVIEW_TITLES][CATALOGUE_WIDTH];
  char titles[PREVIEW_TITLES][LINE_BUFFER_SIZE];
  size_t lengths[PREVIEW_TITLES];
};

// How a run ended: its counts (zero unless it counted), and whether
// reading the magnitude source or writing to the sink failed. A failed
// run's output is not whole.
struct MergeResult {
  MergeCounts counts;
  bool magnitude_read_failed;
  bool output_failed;
};

// One run. Its fields are the loop's own: a caller only holds it.
struct MergeRun {
  MagnitudeCursor cursor;
  OutputGather output;
  bool counting;
  MergeCounts counts;
  TitlePreview preview;
  // Once no line can get a title and none is counted, the rest of the
  // input is the rest of the output.
  bool copying_rest;
  // The block being looked at, during a call only: `filled` bytes at
  // `bytes`, whose byte 0 is byte `offset` of the element file. Chunks are
  // scanned from `scan` on, and the bytes from `unwritten` up to the line
  // being looked at are unchanged input yet to be written. Line starts are
  // kept as file offsets, as a line can be longer than a block.
  char *bytes;
  size_t filled;
  size_t scan;
  size_t unwritten;
  uint64_t offset;
  // The last line start before the scan position.
  uint64_t last_line_start;
  // What the loop still needs of the block before, carried into the next.
  size_t carried_length;
  char carried[MAX_CARRIED];
  // The run's own block, which pieces are gathered into: `pending` bytes
  // after its room, looked at once there are `block_size` of them.
  size_t block_size;
  size_t pending;
  char storage[ROOM_BEFORE_BLOCK + INPUT_BLOCK_SIZE + ROOM_AFTER_BLOCK];
};

// Starts a run: loads the first magnitude record from `magnitudes` and
// gathers output for `sink`. With `counting`, the run counts what it finds
// (which costs it the look at every line 1 that cannot get a title);
// without, it looks at as few lines as it can. `block_size`
// (MIN_INPUT_BLOCK_SIZE to INPUT_BLOCK_SIZE, brought into that range) is
// how much of the input is looked at at a time; tests use small ones to
// put line ends at block edges.
void start_merge(MergeRun *run, const MagnitudeSource &magnitudes, const OutputSink &sink,
                 bool counting, size_t block_size = INPUT_BLOCK_SIZE);

// Feeds the next `length` bytes of the element file.
void feed_merge(MergeRun *run, const char *bytes, size_t length);

// The same without a copy, for a caller that reads: where the next bytes
// may be put, and how many (`*space`, never 0); then how many were put.
char *merge_input_space(MergeRun *run, size_t *space);
void merge_input_added(MergeRun *run, size_t length);

// The same for a block of the caller's, of any length, with
// ROOM_BEFORE_BLOCK bytes before it that the run may write: the run is done
// with both when the call returns.
void feed_merge_block(MergeRun *run, char *block, size_t length);

// Ends the element file: the rest of the output goes to the sink.
MergeResult end_merge(MergeRun *run);

#endif  // NIMBRAL_LINE_LOOP_H_
