#include "output_gather.h"

#include <string.h>

#include "element_line.h"
#include "files.h"

static_assert(BY_REFERENCE_SIZE > LINE_BUFFER_SIZE, "titles are copied");

static FILE *stream;
static char arena[OUTPUT_ARENA_SIZE];
static size_t arena_fill;
static OutputPiece pieces[MAX_OUTPUT_PIECES];
static size_t piece_count;
// Whether the last piece is the arena's, so that bytes copied next extend it.
static bool last_piece_in_arena;
static bool failed;

void start_output(FILE *output) {
  stream = output;
  arena_fill = 0;
  piece_count = 0;
  last_piece_in_arena = false;
  failed = false;
}

void flush_output() {
  if (piece_count > 0 && !write_pieces(stream, pieces, piece_count))
    failed = true;
  arena_fill = 0;
  piece_count = 0;
  last_piece_in_arena = false;
}

// Never inlined: g++ inlined into the line loop copies each title with
// rep movsq, whose start-up costs more than a title (measured: the densest
// archive's user time 1.5 times as much), where the library's memcpy
// copies a title in a few moves.
__attribute__((noinline)) void add_output(const char *bytes, size_t length) {
  if (length >= BY_REFERENCE_SIZE) {
    if (piece_count == MAX_OUTPUT_PIECES)
      flush_output();
    pieces[piece_count++] = OutputPiece{bytes, length};
    last_piece_in_arena = false;
    return;
  }
  if (length == 0)
    return;
  if (length > OUTPUT_ARENA_SIZE - arena_fill ||
      (!last_piece_in_arena && piece_count == MAX_OUTPUT_PIECES))
    flush_output();
  char *copy = arena + arena_fill;
  memcpy(copy, bytes, length);
  arena_fill += length;
  if (last_piece_in_arena)
    pieces[piece_count - 1].length += length;
  else
    pieces[piece_count++] = OutputPiece{copy, length};
  last_piece_in_arena = true;
}

bool output_failed() {
  return failed;
}
