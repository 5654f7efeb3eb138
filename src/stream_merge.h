// The merge over standard streams, as the command line runs it: the
// magnitude file read through the run's buffer, and the element file read
// into the run's own block and the output written in gathered pieces
// (files.h), in turn; or, where a second processor pays, the output
// written behind on a thread of its own (writer_thread.h) while this one
// reads the next block into a ring and merges it.

#ifndef NIMBRAL_STREAM_MERGE_H_
#define NIMBRAL_STREAM_MERGE_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "line_loop.h"
#include "writer_thread.h"

// Blocks read into in turn while the writer writes the ones before.
const size_t WRITE_BEHIND_BLOCKS = 4;

// The blocks an element file is read into while the output is written
// behind, and their writer: the caller's, as the run is. `started` says
// whether the writer runs.
struct WriteBehindBlocks {
  WriteBehind writer;
  bool started;
  // The jobs handed to the writer when each block was merged: the block is
  // read into again once they are written.
  uint64_t merged_at[WRITE_BEHIND_BLOCKS];
  char storage[WRITE_BEHIND_BLOCKS][ROOM_BEFORE_BLOCK + INPUT_BLOCK_SIZE];
};

// A source reading the stream `magnitude`.
MagnitudeSource magnitude_stream_source(FILE *magnitude);

// A sink writing to `output`: with `behind`, on a thread of its own if one
// can be started, else in turn (as without).
OutputSink output_stream_sink(FILE *output, WriteBehindBlocks *behind);

// Feeds `run` the whole of `input`, the run's block size a read: into the
// run's own block, or, where `behind` has a writer running, into its
// blocks in turn. A read that comes short ends the input: the end of the
// file, or a read error left on the stream's error indicator. The run is
// not ended.
void feed_stream(MergeRun *run, FILE *input, WriteBehindBlocks *behind);

// Ends the run, and waits for the writer, if one runs, to write the rest;
// a write that failed behind the run is its failure too.
MergeResult end_stream_merge(MergeRun *run, WriteBehindBlocks *behind);

#endif  // NIMBRAL_STREAM_MERGE_H_
