// The merge over standard streams, as the command line runs it: the
// magnitude file read through the run's buffer, the output written in
// gathered pieces (files.h), and the element file read into the run's own
// block in turn, or read ahead into a ring of blocks by a thread of its
// own while the run looks at the block before.

#ifndef NIMBRAL_STREAM_MERGE_H_
#define NIMBRAL_STREAM_MERGE_H_

#include <stddef.h>
#include <stdio.h>

#include "line_loop.h"
#include "reader_thread.h"

// Read ahead, the run looks at one block while the reader fills the others.
const size_t READ_AHEAD_BLOCKS = 4;
static_assert(READ_AHEAD_BLOCKS <= MAX_READ_AHEAD_BUFFERS, "the reader takes them all");

// The blocks an element file is read ahead into, and their reader: the
// caller's, as the run is.
struct ReadAheadBlocks {
  ReadAhead reader;
  char *reads[READ_AHEAD_BLOCKS];
  char storage[READ_AHEAD_BLOCKS][ROOM_BEFORE_BLOCK + INPUT_BLOCK_SIZE];
};

// A source reading the stream `magnitude`; a sink writing to `output`.
MagnitudeSource magnitude_stream_source(FILE *magnitude);
OutputSink output_stream_sink(FILE *output);

// Feeds `run` the whole of `input`, the run's block size a read: in turn,
// or with `ahead` read ahead on a thread of its own (in turn where the
// build has no threads or a thread cannot be started). A read that comes
// short ends the input: the end of the file, or a read error left on the
// stream's error indicator. The run is not ended.
void feed_stream(MergeRun *run, FILE *input, ReadAheadBlocks *ahead);

#endif  // NIMBRAL_STREAM_MERGE_H_
