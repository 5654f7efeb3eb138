#include "output_gather.h"

#include <string.h>

#include "line_piece.h"

static_assert(BY_REFERENCE_SIZE > LINE_BUFFER_SIZE, "titles are copied");

void start_output(OutputGather *output, const OutputSink &sink) {
  output->sink = sink;
  output->arena = output->own_arena;
  output->arena_fill = 0;
  output->piece_count = 0;
  output->last_piece_in_arena = false;
  output->failed = false;
}

void flush_output(OutputGather *output) {
  if (output->piece_count > 0 && !output->failed) {
    if (!output->sink.write(output->sink.context, output->pieces, output->piece_count))
      output->failed = true;
    else if (output->arena_fill > 0 && output->sink.next_arena != nullptr)
      output->arena = output->sink.next_arena(output->sink.context, output->arena);
  }
  output->arena_fill = 0;
  output->piece_count = 0;
  output->last_piece_in_arena = false;
}

// Never inlined: g++ inlined into the line loop copies each title with
// rep movsq, whose start-up costs more than a title (measured: the densest
// archive's user time 1.5 times as much), where the library's memcpy
// copies a title in a few moves.
__attribute__((noinline)) void add_output(OutputGather *output, const char *bytes, size_t length) {
  if (length >= BY_REFERENCE_SIZE) {
    if (output->piece_count == MAX_OUTPUT_PIECES)
      flush_output(output);
    output->pieces[output->piece_count++] = OutputPiece{bytes, length};
    output->last_piece_in_arena = false;
    return;
  }
  if (length == 0)
    return;
  if (length > OUTPUT_ARENA_SIZE - output->arena_fill ||
      (!output->last_piece_in_arena && output->piece_count == MAX_OUTPUT_PIECES))
    flush_output(output);
  char *copy = output->arena + output->arena_fill;
  memcpy(copy, bytes, length);
  output->arena_fill += length;
  if (output->last_piece_in_arena)
    output->pieces[output->piece_count - 1].length += length;
  else
    output->pieces[output->piece_count++] = OutputPiece{copy, length};
  output->last_piece_in_arena = true;
}
