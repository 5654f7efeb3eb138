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

OutputSink output_stream_sink(FILE *output, WriteBehindBlocks *behind) {
  if (behind != nullptr) {
    behind->started = start_write_behind(&behind->writer, output);
    for (uint64_t &merged_at : behind->merged_at)
      merged_at = 0;
    if (behind->started)  // GCOVR_EXCL_BR_LINE: fails only for want of memory or threads
      return write_behind_sink(&behind->writer);
  }
  return OutputSink{output, write_stream, nullptr};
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

// Reads into each block of the ring once the writer is done with it, and
// merges it; the writer writes the output of the blocks before.
//
// Why this thread reads and the other only writes: profiled per thread
// (perf, a realistic archive on tmpfs), the tool that read ahead on a
// second thread and merged and wrote on the first had the first busy in
// 69% of the samples and the reader in 31%; the write's copy into the page
// cache alone took 29%, the read's copy 25%. The write is the dearer copy,
// so it gets a processor of its own, and the cheaper read shares the other
// with the merge, as in a copy on two threads: now 51% and 49% (53% and 47%
// on an archive where most sets get a title). A third thread, reading,
// measured slower on two processors but for the densest archive.
static void feed_ahead_of_writer(MergeRun *run, FILE *input, WriteBehindBlocks *behind) {
  for (size_t index = 0;; index = (index + 1) % WRITE_BEHIND_BLOCKS) {
    wait_written(&behind->writer, behind->merged_at[index]);
    char *block = behind->storage[index] + ROOM_BEFORE_BLOCK;
    size_t got = fread(block, 1, run->block_size, input);
    feed_merge_block(run, block, got);
    behind->merged_at[index] = jobs_handed(&behind->writer);
    if (got < run->block_size)
      return;
  }
}

void feed_stream(MergeRun *run, FILE *input, WriteBehindBlocks *behind) {
  if (behind != nullptr && behind->started)
    feed_ahead_of_writer(run, input, behind);
  else
    feed_in_turn(run, input);
}

MergeResult end_stream_merge(MergeRun *run, WriteBehindBlocks *behind) {
  MergeResult result = end_merge(run);
  if (behind != nullptr && behind->started && !stop_write_behind(&behind->writer))
    result.output_failed = true;
  return result;
}
