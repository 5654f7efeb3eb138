// The output, gathered: unchanged runs of the input long enough to be worth
// it are handed to the sink where they lie, in the input block; titles and
// short runs are copied into an arena; and all of it goes to the sink in as
// few calls as it can.

#ifndef NIMBRAL_OUTPUT_GATHER_H_
#define NIMBRAL_OUTPUT_GATHER_H_

#include <stddef.h>

// Runs at least this long are written from where they lie; shorter ones,
// which cost the system more per byte to gather than to copy here, go into
// the arena. Titles are always shorter, so they may be built anywhere.
const size_t BY_REFERENCE_SIZE = 4 << 10;
const size_t OUTPUT_ARENA_SIZE = 256 << 10;
// The most pieces handed to the sink at once (POSIX allows writev 1024).
const size_t MAX_OUTPUT_PIECES = 64;

// A piece of output: `length` bytes at `bytes`.
struct OutputPiece {
  const char *bytes;
  size_t length;
};

// Where the output goes: `write` is given `count` pieces (1 to
// MAX_OUTPUT_PIECES) to write in order, valid only during the call, and
// returns false if writing failed.
//
// A sink that writes behind the loop, on a thread of its own, keeps the
// pieces past the call and has `next_arena`: after each write that handed
// it bytes of the arena, it is given the arena (OUTPUT_ARENA_SIZE bytes),
// keeps it until those bytes are written, and returns the one that the
// output is gathered into next. The bytes of pieces outside the arena are
// its caller's to keep (see stream_merge.h).
struct OutputSink {
  void *context;
  bool (*write)(void *context, const OutputPiece *pieces, size_t count);
  char *(*next_arena)(void *context, const char *full);
};

// The output of one run, gathered until it is flushed.
struct OutputGather {
  OutputSink sink;
  size_t arena_fill;
  size_t piece_count;
  // Whether the last piece is the arena's, so that bytes copied next extend it.
  bool last_piece_in_arena;
  bool failed;
  OutputPiece pieces[MAX_OUTPUT_PIECES];
  // The arena gathered into: the gather's own, or one a sink that writes
  // behind lent it.
  char *arena;
  char own_arena[OUTPUT_ARENA_SIZE];
};

// Starts gathering output for `sink`.
void start_output(OutputGather *output, const OutputSink &sink);

// Adds `length` bytes at `bytes` to the output. Bytes of BY_REFERENCE_SIZE
// or more are not copied: they must stay where they are until the next
// flush_output.
void add_output(OutputGather *output, const char *bytes, size_t length);

// Hands the sink what has been gathered. After a failed write nothing more
// is handed to it: the output is not whole, and what follows would only
// hide where it broke off.
void flush_output(OutputGather *output);

#endif  // NIMBRAL_OUTPUT_GATHER_H_
