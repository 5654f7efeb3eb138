#include "stream_merge.h"

#include "files.h"

// Reads the magnitude stream for the cursor: a short read that leaves the
// error indicator set is a read error.
static long read_stream(void *context, char *buffer, size_t size) {
  FILE *stream = static_cast<FILE *>(context);
  size_t got = fread(buffer, 1, size, stream);
  if (got == 0 && ferror(stream))
    return -1;
  return static_cast<long>(got);
}

MagnitudeSource magnitude_stream_source(FILE *magnitude) {
  return MagnitudeSource{nullptr, 0, magnitude, read_stream};
}

// Writes gathered pieces to the output stream.
static bool write_stream(void *context, const OutputPiece *pieces, size_t count) {
  return write_pieces(static_cast<FILE *>(context), pieces, count);
}

OutputSink output_stream_sink(FILE *output) {
  return OutputSink{output, write_stream};
}

// Reads into the run's own block, a read each time it asks.
static void feed_in_turn(MergeRun *run, FILE *input) {
  for (;;) {
    size_t space = 0;
    char *to = merge_input_space(run, &space);
    size_t got = fread(to, 1, space, input);
    merge_input_added(run, got);
    if (got < space)
      return;
  }
}

void feed_stream(MergeRun *run, FILE *input, ReadAheadBlocks *ahead) {
  if (ahead != nullptr) {
    for (size_t index = 0; index < READ_AHEAD_BLOCKS; index++)
      ahead->reads[index] = ahead->storage[index] + ROOM_BEFORE_BLOCK;
    bool started =
        start_read_ahead(&ahead->reader, input, ahead->reads, READ_AHEAD_BLOCKS, run->block_size);
    // A thread fails to start only for want of memory or of threads.
    if (!started)       // GCOVR_EXCL_BR_LINE
      ahead = nullptr;  // GCOVR_EXCL_LINE
  }
  if (ahead == nullptr) {
    feed_in_turn(run, input);
    return;
  }
  // The run is done with each block when it has been fed, so it goes
  // straight back to the reader.
  for (size_t index = 0;; index = (index + 1) % READ_AHEAD_BLOCKS) {
    size_t got = take_read_ahead(&ahead->reader);
    feed_merge_block(run, ahead->reads[index], got);
    give_back_read_ahead(&ahead->reader);
    if (got < run->block_size)
      break;
  }
  stop_read_ahead(&ahead->reader);
}
