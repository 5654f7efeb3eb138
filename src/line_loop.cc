#include "line_loop.h"

#include <stdint.h>
#include <string.h>

#include "element_line.h"
#include "output_gather.h"
#include "scan/scan_family.h"
#include "title_substitution.h"

// Bytes kept before the scan position when the block is refilled: enough
// for the piece held before any line start still to be looked at, and the
// byte before the first chunk, which the scan reads.
const size_t KEPT_BEFORE_SCAN = 2 * SCAN_CHUNK_SIZE;
static_assert(KEPT_BEFORE_SCAN >= MAX_LINE_PIECE + 1, "the held piece stays in the block");
// A chunk is scanned only when the piece of any line starting in it is in
// the block, or the input has ended: a line that starts at its last byte
// needs this many bytes after the chunk for a whole piece.
const size_t NEEDED_AFTER_CHUNK = MAX_LINE_PIECE - 1;
// A read must bring at least that much and a chunk, or the loop could not
// move on before the input ends.
static_assert(MIN_INPUT_BLOCK_SIZE >= SCAN_CHUNK_SIZE + NEEDED_AFTER_CHUNK, "reads move the scan");
// Room after the bytes read, for the zeros that pad the last chunk: the
// scan reads up to 63 bytes past the last byte read, and nothing else
// reads as far (a line is read no further than its piece, or than its
// catalogue number, columns 2 to 6).
const size_t BLOCK_PADDING = SCAN_CHUNK_SIZE;
static_assert(BLOCK_PADDING <= ROOM_AFTER_BLOCK, "the padding fits after a block");
// Chunks scanned at one call of the scan.
const size_t CHUNKS_PER_SCAN = 64;

// A refill comes when less than a chunk and what it needs is left, so it
// keeps at most this much of the block before reading more.
const size_t MAX_KEPT = KEPT_BEFORE_SCAN + SCAN_CHUNK_SIZE + NEEDED_AFTER_CHUNK;
static_assert(MAX_KEPT <= MAX_CARRIED, "what is kept is carried into the next block");

// The input block, at `bytes`. Bytes [0, filled) have been read; block byte
// 0 is byte `offset` of the file. Chunks are scanned from `scan` on, and the bytes
// from `run` up to the line being looked at are unchanged input that has
// yet to be written. Line starts are kept as file offsets, as a line can
// be longer than the block.
struct InputBlock {
  char *bytes;
  size_t read_size;
  size_t filled;
  size_t scan;
  size_t run;
  uint64_t offset;
  bool at_end;
  // The last line start before the scan position.
  uint64_t last_line_start;
};

// The masks of the chunks scanned at one call, from block byte `scan` on.
struct ScannedChunks {
  uint64_t line_starts[CHUNKS_PER_SCAN];
  uint64_t candidates[CHUNKS_PER_SCAN];
  size_t count;
};

// The positions of the lowest and the highest set bit of a nonzero mask.
static size_t lowest_bit(uint64_t mask) {
  return static_cast<size_t>(__builtin_ctzll(mask));
}
static size_t highest_bit(uint64_t mask) {
  return static_cast<size_t>(63 - __builtin_clzll(mask));
}

// Writes the unchanged input from the run's start up to block byte `end`.
static void write_run(InputBlock *block, size_t end) {
  if (end > block->run)
    add_output(block->bytes + block->run, end - block->run);
  block->run = end;
}

// Takes the next block of input behind the bytes still needed: the last
// KEPT_BEFORE_SCAN bytes before the scan position and all after it. What
// comes before them and is unchanged is written first, and everything
// gathered from the block is written before the block moves. At the end of
// the input the block is padded with zeros, which are neither LF nor '1'
// and read as NUL columns.
static void refill(InputBlock *block) {
  size_t keep = block->scan > KEPT_BEFORE_SCAN ? block->scan - KEPT_BEFORE_SCAN : 0;
  if (block->run < keep)
    write_run(block, keep);
  // Long runs were added where they lie, in this block, which the next
  // one is read over (read ahead, given back to the reader): all of it is
  // written first.
  flush_output();
  size_t kept = block->filled - keep;
  block->filled = next_input_block(block->bytes + keep, kept, &block->bytes);
  block->scan -= keep;
  block->run -= keep;
  block->offset += keep;
  // The scan reads the byte before the first chunk: at the file's start,
  // an LF, so that its first byte starts a line.
  if (block->offset == 0)
    block->bytes[-1] = '\n';
  // A short read is the end of the file or a read error; either ends input.
  if (block->filled - kept < block->read_size) {
    block->at_end = true;
    memset(block->bytes + block->filled, 0, BLOCK_PADDING);
  }
}

// Once no line can get a title, the rest of the input is the rest of the
// output: copies it in whole blocks, with no more scanning.
static void copy_rest(InputBlock *block) {
  write_run(block, block->filled);
  flush_output();  // before the block is read over, as in refill
  while (!block->at_end) {
    size_t got = next_input_block(nullptr, 0, &block->bytes);
    add_output(block->bytes, got);
    flush_output();
    block->at_end = got < block->read_size;
  }
}

// The length of the piece a bounded line read delivers from the line start
// at bit `bit` of scanned chunk `chunk`: up to the next line start, or
// MAX_LINE_PIECE bytes, or what is left at the end of the input. The next
// start is most often in the masks at hand; else it is looked for.
static size_t piece_length(const InputBlock &block, const ScannedChunks &chunks, size_t chunk,
                           size_t bit) {
  size_t start = block.scan + chunk * SCAN_CHUNK_SIZE + bit;
  // The starts above `bit`: 2 << 63 is 0 in unsigned arithmetic, so none
  // above bit 63.
  uint64_t later = chunks.line_starts[chunk] & ~((uint64_t{2} << bit) - 1);
  // A piece ends within the two chunks after its start's.
  for (size_t last = chunk + 2; later == 0 && chunk < last && chunk + 1 < chunks.count;)
    later = chunks.line_starts[++chunk];
  if (later != 0) {
    size_t length = block.scan + chunk * SCAN_CHUNK_SIZE + lowest_bit(later) - start;
    return length < MAX_LINE_PIECE ? length : MAX_LINE_PIECE;
  }
  size_t available = block.filled - start;
  size_t limit = available < MAX_LINE_PIECE ? available : MAX_LINE_PIECE;
  const char *lf = static_cast<const char *>(memchr(block.bytes + start, '\n', limit));
  return lf != nullptr ? static_cast<size_t>(lf - (block.bytes + start)) + 1 : limit;
}

// The start, as a file offset, of the line before the line start at bit
// `bit` of scanned chunk `chunk`.
static uint64_t line_start_before(const InputBlock &block, const ScannedChunks &chunks,
                                  size_t chunk, size_t bit) {
  uint64_t earlier = chunks.line_starts[chunk] & ((uint64_t{1} << bit) - 1);
  while (earlier == 0 && chunk > 0)
    earlier = chunks.line_starts[--chunk];
  if (earlier == 0)
    return block.last_line_start;
  return block.offset + block.scan + chunk * SCAN_CHUNK_SIZE + highest_bit(earlier);
}

// The piece a bounded line read delivers just before block byte `start`,
// the end of the line that began at file offset `line_start`: the whole
// line, or the last piece of a line longer than MAX_LINE_PIECE.
static LinePiece piece_before(const InputBlock &block, size_t start, uint64_t line_start) {
  uint64_t line_length = block.offset + start - line_start;
  if (line_length <= MAX_LINE_PIECE)
    return LinePiece{block.bytes + start - line_length, static_cast<size_t>(line_length), true};
  size_t length = static_cast<size_t>((line_length - 1) % MAX_LINE_PIECE) + 1;
  return LinePiece{block.bytes + start - length, length, false};
}

// Hands the line piece `current`, which starts a line with '1', to the
// per-line step, and places the title it may give.
static void substitute_and_place(InputBlock *block, const ScannedChunks &chunks, size_t chunk,
                                 size_t bit, const LinePiece &current, uint64_t number,
                                 FILE *magnitude) {
  size_t start = static_cast<size_t>(current.text - block->bytes);
  LinePiece held = block->offset + start == 0
                       ? LinePiece{current.text, 0, true}
                       : piece_before(*block, start, line_start_before(*block, chunks, chunk, bit));
  char title[LINE_BUFFER_SIZE];
  size_t title_length = 0;
  TitlePlacement placement =
      substitute_title(current, number, held, magnitude, title, &title_length);
  if (placement == NO_TITLE)
    return;
  if (placement == TITLE_AFTER_HELD) {
    write_run(block, start);
  } else {
    write_run(block, start - held.length);
    block->run = start;
  }
  add_output(title, title_length);
}

// Looks at the line starting at bit `bit` of scanned chunk `chunk`, which
// starts with '1': gives it its title if it may get one, and counts it
// into `counts`, if there are any.
static void look_at_line(InputBlock *block, const ScannedChunks &chunks, size_t chunk, size_t bit,
                         FILE *magnitude, MergeCounts *counts) {
  size_t start = block->scan + chunk * SCAN_CHUNK_SIZE + bit;
  uint64_t number = 0;
  bool may_get = may_get_title(block->bytes + start, &number);
  if (!may_get && counts == nullptr)
    return;
  LinePiece current{block->bytes + start, piece_length(*block, chunks, chunk, bit), true};
  if (may_get)
    substitute_and_place(block, chunks, chunk, bit, current, number, magnitude);
  if (counts != nullptr && classify_element_line(current.text, current.length) == 1) {
    counts->element_sets++;
    if (may_get && record_matches(number))
      counts->titled++;
  }
}

// Looks at the lines that may be line 1s in the scanned chunks, and moves
// the scan position past them. Returns false once no later line can get a
// title and none is counted.
static bool look_at_chunks(InputBlock *block, const ScannedChunks &chunks, FILE *magnitude,
                           MergeCounts *counts) {
  for (size_t chunk = 0; chunk < chunks.count; chunk++)
    for (uint64_t candidates = chunks.candidates[chunk]; candidates != 0;
         candidates &= candidates - 1) {
      size_t bit = lowest_bit(candidates);
      look_at_line(block, chunks, chunk, bit, magnitude, counts);
      if (!titles_remain() && counts == nullptr)
        return false;
    }
  for (size_t chunk = chunks.count; chunk-- > 0;)
    if (chunks.line_starts[chunk] != 0) {
      block->last_line_start = block->offset + block->scan + chunk * SCAN_CHUNK_SIZE +
                               highest_bit(chunks.line_starts[chunk]);
      break;
    }
  block->scan += chunks.count * SCAN_CHUNK_SIZE;
  return true;
}

bool merge_pass(FILE *input, FILE *magnitude, FILE *output, InputReading reading, size_t block_size,
                MergeCounts *counts) {
  if (block_size < MIN_INPUT_BLOCK_SIZE)
    block_size = MIN_INPUT_BLOCK_SIZE;
  if (block_size > INPUT_BLOCK_SIZE)
    block_size = INPUT_BLOCK_SIZE;
  InputBlock block = {nullptr, block_size, 0, 0, 0, 0, false, 0};
  start_input(input, block_size, reading);
  start_output(output);

  ScannedChunks chunks;
  while (titles_remain() || counts != nullptr) {
    if (!block.at_end && block.filled - block.scan < SCAN_CHUNK_SIZE + NEEDED_AFTER_CHUNK)
      refill(&block);
    size_t end =
        block.at_end ? block.filled + SCAN_CHUNK_SIZE - 1 : block.filled - NEEDED_AFTER_CHUNK;
    if (block.scan + SCAN_CHUNK_SIZE > end)
      break;
    chunks.count = (end - block.scan) / SCAN_CHUNK_SIZE;
    if (chunks.count > CHUNKS_PER_SCAN)
      chunks.count = CHUNKS_PER_SCAN;
    scan_family->scan_chunks(block.bytes + block.scan, chunks.count, chunks.line_starts,
                             chunks.candidates);
    if (!look_at_chunks(&block, chunks, magnitude, counts))
      break;
  }
  copy_rest(&block);
  stop_input();
  return !output_failed();
}
