#include "line_loop.h"

#include <stdint.h>
#include <string.h>

#include "element_line.h"
#include "scan/scan_family.h"

// Bytes kept before the scan position when the next block comes: enough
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
static_assert(ROOM_BEFORE_BLOCK >= 1 + MAX_CARRIED, "the carried bytes and the byte before fit");
// Chunks scanned at one call of the scan.
const size_t CHUNKS_PER_SCAN = 64;

// A block is left when less than a chunk and what it needs is left, so
// at most this much of it is carried into the next.
const size_t MAX_KEPT = KEPT_BEFORE_SCAN + SCAN_CHUNK_SIZE + NEEDED_AFTER_CHUNK;
static_assert(MAX_KEPT <= MAX_CARRIED, "what is kept is carried into the next block");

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

// Writes the unchanged input from the unwritten bytes up to block byte
// `end`.
static void write_unchanged(MergeRun *run, size_t end) {
  if (end > run->unwritten)
    add_output(&run->output, run->bytes + run->unwritten, end - run->unwritten);
  run->unwritten = end;
}

// Hands bytes that no title can change to the output: they are the
// caller's, so any not copied are written before the call returns.
static void pass_through(MergeRun *run, const char *bytes, size_t length) {
  add_output(&run->output, bytes, length);
  if (length >= BY_REFERENCE_SIZE)
    flush_output(&run->output);
}

// The length of the piece a bounded line read delivers from the line start
// at bit `bit` of scanned chunk `chunk`: up to the next line start, or
// MAX_LINE_PIECE bytes, or what is left at the end of the input. The next
// start is most often in the masks at hand; else it is looked for.
static size_t piece_length(const MergeRun &run, const ScannedChunks &chunks, size_t chunk,
                           size_t bit) {
  size_t start = run.scan + chunk * SCAN_CHUNK_SIZE + bit;
  // The starts above `bit`: 2 << 63 is 0 in unsigned arithmetic, so none
  // above bit 63.
  uint64_t later = chunks.line_starts[chunk] & ~((uint64_t{2} << bit) - 1);
  // A piece ends within the two chunks after its start's.
  for (size_t last = chunk + 2; later == 0 && chunk < last && chunk + 1 < chunks.count;)
    later = chunks.line_starts[++chunk];
  if (later != 0) {
    size_t length = run.scan + chunk * SCAN_CHUNK_SIZE + lowest_bit(later) - start;
    return length < MAX_LINE_PIECE ? length : MAX_LINE_PIECE;
  }
  size_t available = run.filled - start;
  size_t limit = available < MAX_LINE_PIECE ? available : MAX_LINE_PIECE;
  const char *lf = static_cast<const char *>(memchr(run.bytes + start, '\n', limit));
  return lf != nullptr ? static_cast<size_t>(lf - (run.bytes + start)) + 1 : limit;
}

// The start, as a file offset, of the line before the line start at bit
// `bit` of scanned chunk `chunk`.
static uint64_t line_start_before(const MergeRun &run, const ScannedChunks &chunks, size_t chunk,
                                  size_t bit) {
  uint64_t earlier = chunks.line_starts[chunk] & ((uint64_t{1} << bit) - 1);
  while (earlier == 0 && chunk > 0)
    earlier = chunks.line_starts[--chunk];
  if (earlier == 0)
    return run.last_line_start;
  return run.offset + run.scan + chunk * SCAN_CHUNK_SIZE + highest_bit(earlier);
}

// The piece a bounded line read delivers just before block byte `start`,
// the end of the line that began at file offset `line_start`: the whole
// line, or the last piece of a line longer than MAX_LINE_PIECE.
static LinePiece piece_before(const MergeRun &run, size_t start, uint64_t line_start) {
  uint64_t line_length = run.offset + start - line_start;
  if (line_length <= MAX_LINE_PIECE)
    return LinePiece{run.bytes + start - line_length, static_cast<size_t>(line_length), true};
  size_t length = static_cast<size_t>((line_length - 1) % MAX_LINE_PIECE) + 1;
  return LinePiece{run.bytes + start - length, length, false};
}

// Keeps a title the run placed, with the catalogue number of its line 1,
// if it is one of the first.
static void keep_in_preview(TitlePreview *preview, const LinePiece &line1, const char *title,
                            size_t length) {
  if (preview->count == PREVIEW_TITLES)
    return;
  memcpy(preview->numbers[preview->count], line1.text + CATALOGUE_COLUMN, CATALOGUE_WIDTH);
  memcpy(preview->titles[preview->count], title, length);
  preview->lengths[preview->count++] = length;
}

// Hands the line piece `current`, which starts a line with '1', to the
// per-line step, and places the title it may give.
static void substitute_and_place(MergeRun *run, const ScannedChunks &chunks, size_t chunk,
                                 size_t bit, const LinePiece &current, uint64_t number) {
  size_t start = static_cast<size_t>(current.text - run->bytes);
  LinePiece held = run->offset + start == 0
                       ? LinePiece{current.text, 0, true}
                       : piece_before(*run, start, line_start_before(*run, chunks, chunk, bit));
  char title[LINE_BUFFER_SIZE];
  size_t title_length = 0;
  TitlePlacement placement =
      substitute_title(&run->cursor, current, number, held, title, &title_length);
  if (placement == NO_TITLE)
    return;
  if (placement == TITLE_AFTER_HELD) {
    write_unchanged(run, start);
  } else {
    write_unchanged(run, start - held.length);
    run->unwritten = start;
  }
  add_output(&run->output, title, title_length);
  if (run->counting)
    keep_in_preview(&run->preview, current, title, title_length);
}

// Looks at the line starting at bit `bit` of scanned chunk `chunk`, which
// starts with '1': gives it its title if it may get one, and counts it
// if the run counts.
static void look_at_line(MergeRun *run, const ScannedChunks &chunks, size_t chunk, size_t bit) {
  size_t start = run->scan + chunk * SCAN_CHUNK_SIZE + bit;
  uint64_t number = 0;
  bool may_get = may_get_title(&run->cursor, run->bytes + start, &number);
  if (!may_get && !run->counting)
    return;
  LinePiece current{run->bytes + start, piece_length(*run, chunks, chunk, bit), true};
  forget_judged_line(&run->cursor);
  if (may_get)
    substitute_and_place(run, chunks, chunk, bit, current, number);
  if (run->counting && is_element_line1(&run->cursor, current)) {
    run->counts.element_sets++;
    if (may_get && record_matches(&run->cursor, number))
      run->counts.titled++;
  }
}

// Whether a line may still be looked at: one can still get a title, or
// the run counts.
static bool still_looking(const MergeRun *run) {
  return titles_remain(&run->cursor) || run->counting;
}

// Looks at the lines that may be line 1s in the scanned chunks, and moves
// the scan position past them. Returns false once no later line can get a
// title and none is counted.
static bool look_at_chunks(MergeRun *run, const ScannedChunks &chunks) {
  for (size_t chunk = 0; chunk < chunks.count; chunk++)
    for (uint64_t candidates = chunks.candidates[chunk]; candidates != 0;
         candidates &= candidates - 1) {
      size_t bit = lowest_bit(candidates);
      look_at_line(run, chunks, chunk, bit);
      if (!still_looking(run))
        return false;
    }
  for (size_t chunk = chunks.count; chunk-- > 0;)
    if (chunks.line_starts[chunk] != 0) {
      run->last_line_start = run->offset + run->scan + chunk * SCAN_CHUNK_SIZE +
                             highest_bit(chunks.line_starts[chunk]);
      break;
    }
  run->scan += chunks.count * SCAN_CHUNK_SIZE;
  return true;
}

// Looks at the block of `length` bytes at `data`, behind the bytes carried
// from the block before: the scanned chunks' lines up to where a line's
// piece may reach beyond the block (all of them at the end of the input).
// Then writes what comes before the bytes still needed and carries those;
// or, once nothing more is looked at, writes the rest of the run. At the
// end of the input the block is padded with zeros, which are neither LF
// nor '1' and read as NUL columns. Called only while the run still looks
// at lines.
static void look_at_block(MergeRun *run, char *data, size_t length, bool at_end) {
  run->bytes = data - run->carried_length;
  memcpy(run->bytes, run->carried, run->carried_length);
  run->filled = run->carried_length + length;
  // The scan reads the byte before the first chunk: at the file's start,
  // an LF, so that its first byte starts a line.
  if (run->offset == 0)
    run->bytes[-1] = '\n';
  if (at_end)
    memset(run->bytes + run->filled, 0, BLOCK_PADDING);

  ScannedChunks chunks;
  for (;;) {
    if (!at_end && run->filled - run->scan < SCAN_CHUNK_SIZE + NEEDED_AFTER_CHUNK)
      break;
    size_t end = at_end ? run->filled + SCAN_CHUNK_SIZE - 1 : run->filled - NEEDED_AFTER_CHUNK;
    if (run->scan + SCAN_CHUNK_SIZE > end)
      break;
    chunks.count = (end - run->scan) / SCAN_CHUNK_SIZE;
    if (chunks.count > CHUNKS_PER_SCAN)
      chunks.count = CHUNKS_PER_SCAN;
    scan_family->scan_chunks(run->bytes + run->scan, chunks.count, chunks.line_starts,
                             chunks.candidates);
    if (!look_at_chunks(run, chunks))
      break;
  }

  if (at_end || !still_looking(run)) {
    write_unchanged(run, run->filled);
    run->carried_length = 0;
    run->copying_rest = !at_end;
  } else {
    size_t keep = run->scan > KEPT_BEFORE_SCAN ? run->scan - KEPT_BEFORE_SCAN : 0;
    if (run->unwritten < keep)
      write_unchanged(run, keep);
    run->carried_length = run->filled - keep;
    memcpy(run->carried, run->bytes + keep, run->carried_length);
    run->scan -= keep;
    run->unwritten -= keep;
    run->offset += keep;
  }
  // Long runs were added where they lie, in this block, which is the
  // caller's or read over next: all of it is written before it goes.
  flush_output(&run->output);
  run->bytes = nullptr;
}

// The first byte of the run's own run.
static char *own_block(MergeRun *run) {
  return run->storage + ROOM_BEFORE_BLOCK;
}

void start_merge(MergeRun *run, const MagnitudeSource &magnitudes, const OutputSink &sink,
                 bool counting, size_t block_size) {
  start_magnitude_cursor(&run->cursor, magnitudes);
  start_output(&run->output, sink);
  run->counting = counting;
  run->counts = MergeCounts{0, 0};
  run->preview.count = 0;
  run->copying_rest = !still_looking(run);
  run->bytes = nullptr;
  run->filled = 0;
  run->scan = 0;
  run->unwritten = 0;
  run->offset = 0;
  run->last_line_start = 0;
  run->carried_length = 0;
  if (block_size < MIN_INPUT_BLOCK_SIZE)
    block_size = MIN_INPUT_BLOCK_SIZE;
  if (block_size > INPUT_BLOCK_SIZE)
    block_size = INPUT_BLOCK_SIZE;
  run->block_size = block_size;
  run->pending = 0;
}

char *merge_input_space(MergeRun *run, size_t *space) {
  *space = run->block_size - run->pending;
  return own_block(run) + run->pending;
}

void merge_input_added(MergeRun *run, size_t length) {
  if (run->copying_rest) {
    pass_through(run, own_block(run), length);
    return;
  }
  run->pending += length;
  if (run->pending == run->block_size) {
    run->pending = 0;
    look_at_block(run, own_block(run), run->block_size, false);
  }
}

void feed_merge(MergeRun *run, const char *bytes, size_t length) {
  while (length > 0 && !run->copying_rest) {
    size_t space = 0;
    char *to = merge_input_space(run, &space);
    size_t taken = length < space ? length : space;
    memcpy(to, bytes, taken);
    merge_input_added(run, taken);
    bytes += taken;
    length -= taken;
  }
  if (length > 0)
    pass_through(run, bytes, length);
}

void feed_merge_block(MergeRun *run, char *block, size_t length) {
  if (run->copying_rest)
    pass_through(run, block, length);
  else if (run->pending > 0)
    feed_merge(run, block, length);  // after the bytes gathered before it
  else if (length > 0)
    look_at_block(run, block, length, false);
}

MergeResult end_merge(MergeRun *run) {
  if (!run->copying_rest)
    look_at_block(run, own_block(run), run->pending, true);
  run->pending = 0;
  run->copying_rest = true;
  flush_output(&run->output);
  return MergeResult{run->counts, run->cursor.read_failed, run->output.failed};
}
