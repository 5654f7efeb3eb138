#include "line_loop.h"

#include <stdint.h>
#include <string.h>

#include "element_line.h"
#include "platform.h"
#include "title_substitution.h"

// Bytes kept before the scan position when the block is refilled: enough
// for the piece held before any line start still to be looked at.
const size_t KEPT_BEFORE_SCAN = 2 * SCAN_CHUNK_SIZE;
static_assert(KEPT_BEFORE_SCAN >= MAX_LINE_PIECE, "the held piece stays in the block");
// A chunk is scanned only when the piece of any line starting in it is in
// the block, or the input has ended.
const size_t NEEDED_AFTER_CHUNK = SCAN_CHUNK_SIZE + MAX_LINE_PIECE + 1;
// Room after the bytes read: zeros that pad the last chunk and the
// columns a short last line is read at.
const size_t BLOCK_PADDING = 2 * SCAN_CHUNK_SIZE + LINE_BUFFER_SIZE;
// Chunks scanned at one call of the scan.
const size_t CHUNKS_PER_SCAN = 64;
// Unchanged runs at least this long are written straight from the input
// block; shorter ones, and titles, are gathered in the output block.
const size_t DIRECT_WRITE_SIZE = 256 << 10;

// A refill comes when less than a chunk and what it needs is left, so it
// keeps at most this much of the block before reading more.
const size_t MAX_KEPT = KEPT_BEFORE_SCAN + SCAN_CHUNK_SIZE + NEEDED_AFTER_CHUNK;

static char input_block[MAX_KEPT + INPUT_BLOCK_SIZE + BLOCK_PADDING];
static char output_block[OUTPUT_BLOCK_SIZE];
static size_t output_fill;

// The input block. Bytes [0, filled) have been read; block byte 0 is byte
// `offset` of the file. Chunks are scanned from `scan` on, and the bytes
// from `run` up to the line being looked at are unchanged input that has
// yet to be written. Line starts are kept as file offsets, as a line can
// be longer than the block.
struct InputBlock {
  FILE *stream;
  size_t read_size;
  size_t filled;
  size_t scan;
  size_t run;
  uint64_t offset;
  bool at_end;
  // Whether the byte after the last scanned chunk starts a line, and the
  // start of the last line seen to begin before it.
  uint64_t line_start_carry;
  uint64_t last_line_start;
};

// The positions of the lowest and the highest set bit of a nonzero mask.
static size_t lowest_bit(uint64_t mask) {
  return static_cast<size_t>(__builtin_ctzll(mask));
}
static size_t highest_bit(uint64_t mask) {
  return static_cast<size_t>(63 - __builtin_clzll(mask));
}

// Writes what the output block holds. A failure stays on the stream's error
// indicator, which the caller reads.
static void flush_output(FILE *output) {
  if (output_fill > 0)
    (void)fwrite(output_block, 1, output_fill, output);
  output_fill = 0;
}

// Writes bytes through the output block, or directly if they are many.
static void write_output(FILE *output, const char *bytes, size_t length) {
  if (length > OUTPUT_BLOCK_SIZE - output_fill || length >= DIRECT_WRITE_SIZE)
    flush_output(output);
  if (length >= DIRECT_WRITE_SIZE) {
    (void)fwrite(bytes, 1, length, output);
    return;
  }
  memcpy(output_block + output_fill, bytes, length);
  output_fill += length;
}

// Writes the unchanged input from the run's start up to block byte `end`.
static void write_run(InputBlock *block, size_t end, FILE *output) {
  if (end > block->run)
    write_output(output, input_block + block->run, end - block->run);
  block->run = end;
}

// Reads more input behind the bytes still needed: the last KEPT_BEFORE_SCAN
// bytes before the scan position and all after it. What comes before them
// and is unchanged is written first. At the end of the input the block is
// padded with zeros, which are neither LF nor '1' and read as NUL columns.
static void refill(InputBlock *block, FILE *output) {
  size_t keep = block->scan > KEPT_BEFORE_SCAN ? block->scan - KEPT_BEFORE_SCAN : 0;
  if (block->run < keep)
    write_run(block, keep, output);
  memmove(input_block, input_block + keep, block->filled - keep);
  block->filled -= keep;
  block->scan -= keep;
  block->run -= keep;
  block->offset += keep;

  size_t got = fread(input_block + block->filled, 1, block->read_size, block->stream);
  block->filled += got;
  // A short read is the end of the file or a read error; either ends input.
  if (got < block->read_size) {
    block->at_end = true;
    memset(input_block + block->filled, 0, BLOCK_PADDING);
  }
}

// Once no line can get a title, the rest of the input is the rest of the
// output: copies it in whole blocks, with no more scanning.
static void copy_rest(InputBlock *block, FILE *output) {
  write_run(block, block->filled, output);
  flush_output(output);
  if (block->at_end)
    return;
  size_t got;
  while ((got = fread(input_block, 1, block->read_size, block->stream)) > 0)
    (void)fwrite(input_block, 1, got, output);
}

// The piece a bounded line read delivers from block byte `start`, a line
// start: up to and including the next LF, or MAX_LINE_PIECE bytes, or what
// is left at the end of the input.
static LinePiece piece_at(const InputBlock &block, size_t start) {
  const char *text = input_block + start;
  size_t available = block.filled - start;
  size_t limit = available < MAX_LINE_PIECE ? available : MAX_LINE_PIECE;
  const char *lf = static_cast<const char *>(memchr(text, '\n', limit));
  return LinePiece{text, lf != nullptr ? static_cast<size_t>(lf - text) + 1 : limit, true};
}

// The piece a bounded line read delivers just before block byte `start`,
// the end of the line that began at file offset `line_start`: the whole
// line, or the last piece of a line longer than MAX_LINE_PIECE.
static LinePiece piece_before(const InputBlock &block, size_t start, uint64_t line_start) {
  uint64_t line_length = block.offset + start - line_start;
  if (line_length <= MAX_LINE_PIECE)
    return LinePiece{input_block + start - line_length, static_cast<size_t>(line_length), true};
  size_t length = static_cast<size_t>((line_length - 1) % MAX_LINE_PIECE) + 1;
  return LinePiece{input_block + start - length, length, false};
}

// Hands the line starting at block byte `start` to the per-line step, the
// line before it having begun at file offset `held_start`, and places the
// title it may give. An old title equal to the new one is left in the run.
static void look_at_line(InputBlock *block, size_t start, uint64_t held_start, FILE *magnitude,
                         FILE *output) {
  LinePiece current = piece_at(*block, start);
  LinePiece held = block->offset + start == 0 ? LinePiece{input_block + start, 0, true}
                                              : piece_before(*block, start, held_start);
  char title[LINE_BUFFER_SIZE];
  size_t title_length = 0;
  switch (substitute_title(current, held, magnitude, title, &title_length)) {
    case NO_TITLE:
      break;
    case TITLE_AFTER_HELD:
      write_run(block, start, output);
      write_output(output, title, title_length);
      break;
    case TITLE_REPLACES_HELD:
      if (title_length == held.length && memcmp(title, held.text, title_length) == 0)
        break;
      write_run(block, start - held.length, output);
      write_output(output, title, title_length);
      block->run = start;
      break;
  }
}

// Looks at the lines starting with '1' in `chunks` scanned chunks from the
// scan position, and moves it past them. Returns false once no later line
// can get a title.
static bool look_at_chunks(InputBlock *block, const uint64_t *line_feeds, const uint64_t *ones,
                           size_t chunks, FILE *magnitude, FILE *output) {
  for (size_t chunk = 0; chunk < chunks; chunk++) {
    uint64_t starts = line_feeds[chunk] << 1 | block->line_start_carry;
    block->line_start_carry = line_feeds[chunk] >> 63;
    for (uint64_t candidates = starts & ones[chunk]; candidates != 0;
         candidates &= candidates - 1) {
      size_t bit = lowest_bit(candidates);
      size_t start = block->scan + bit;
      // Cheap tests first: "1 ", and a number the cursor can still match.
      const char *line = input_block + start;
      if (line[1] != ' ' || !may_match_record(line))
        continue;
      uint64_t earlier = starts & ((uint64_t{1} << bit) - 1);
      uint64_t held_start = earlier != 0 ? block->offset + block->scan + highest_bit(earlier)
                                         : block->last_line_start;
      look_at_line(block, start, held_start, magnitude, output);
      if (!titles_remain())
        return false;
    }
    if (starts != 0)
      block->last_line_start = block->offset + block->scan + highest_bit(starts);
    block->scan += SCAN_CHUNK_SIZE;
  }
  return true;
}

void merge_pass(FILE *input, FILE *magnitude, FILE *output, size_t block_size, bool plain_scan) {
  if (block_size < MIN_INPUT_BLOCK_SIZE)
    block_size = MIN_INPUT_BLOCK_SIZE;
  if (block_size > INPUT_BLOCK_SIZE)
    block_size = INPUT_BLOCK_SIZE;
  // The file's first byte starts a line, and no line comes before it.
  InputBlock block = {input, block_size, 0, 0, 0, 0, false, 1, 0};
  output_fill = 0;

  uint64_t line_feeds[CHUNKS_PER_SCAN];
  uint64_t ones[CHUNKS_PER_SCAN];
  while (titles_remain()) {
    if (!block.at_end && block.filled - block.scan < SCAN_CHUNK_SIZE + NEEDED_AFTER_CHUNK)
      refill(&block, output);
    size_t end =
        block.at_end ? block.filled + SCAN_CHUNK_SIZE - 1 : block.filled - NEEDED_AFTER_CHUNK;
    if (block.scan + SCAN_CHUNK_SIZE > end)
      break;
    size_t chunks = (end - block.scan) / SCAN_CHUNK_SIZE;
    if (chunks > CHUNKS_PER_SCAN)
      chunks = CHUNKS_PER_SCAN;
    if (plain_scan)
      scan_chunks_plain(input_block + block.scan, chunks, line_feeds, ones);
    else
      scan_chunks(input_block + block.scan, chunks, line_feeds, ones);
    if (!look_at_chunks(&block, line_feeds, ones, chunks, magnitude, output))
      break;
  }
  copy_rest(&block, output);
}
