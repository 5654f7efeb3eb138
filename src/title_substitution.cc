#include "title_substitution.h"

#include <stdint.h>
#include <string.h>

#include "element_line.h"

// Five columns as one number that sorts as they do compared byte by byte
// as unsigned values: the first byte is the most significant.
static uint64_t catalogue_key(const char *columns) {
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(columns);
  uint64_t key = 0;
  for (size_t column = 0; column < CATALOGUE_WIDTH; column++)
    key = key << 8 | bytes[column];
  return key;
}

// Makes sure some bytes are unread, reading more from the source if it has
// any. Returns false at the source's end.
static bool fill_unread(MagnitudeCursor *cursor) {
  if (cursor->unread_length > 0)
    return true;
  if (cursor->source_ended)
    return false;
  long got = cursor->source.read(cursor->source.context, cursor->buffer, sizeof cursor->buffer);
  if (got <= 0) {
    cursor->read_failed = got < 0;
    cursor->source_ended = true;
    return false;
  }
  cursor->unread = cursor->buffer;
  cursor->unread_length = static_cast<size_t>(got);
  return true;
}

// Reads the next line of the magnitude file into the record as a bounded
// line read does: at most MAX_LINE_PIECE bytes, ending after the first LF,
// then a NUL; the bytes after the NUL stay as an earlier record left them.
// Returns false, leaving the record as it was, when nothing is left.
static bool read_record(MagnitudeCursor *cursor) {
  size_t length = 0;
  while (length < MAX_LINE_PIECE && fill_unread(cursor)) {
    size_t wanted = MAX_LINE_PIECE - length;
    size_t take = wanted < cursor->unread_length ? wanted : cursor->unread_length;
    const void *lf = memchr(cursor->unread, '\n', take);
    if (lf != nullptr)
      take = static_cast<size_t>(static_cast<const char *>(lf) - cursor->unread) + 1;
    memcpy(cursor->record + length, cursor->unread, take);
    length += take;
    cursor->unread += take;
    cursor->unread_length -= take;
    if (lf != nullptr)
      break;
  }
  if (length == 0)
    return false;
  cursor->record[length] = '\0';
  return true;
}

void start_magnitude_cursor(MagnitudeCursor *cursor, const MagnitudeSource &source) {
  cursor->source = source;
  cursor->unread = source.bytes;
  cursor->unread_length = source.read == nullptr ? source.length : 0;
  cursor->source_ended = source.read == nullptr;
  cursor->read_failed = false;
  cursor->judged_line = nullptr;
  memset(cursor->record, 0, sizeof cursor->record);
  next_magnitude_record(cursor);
}

void next_magnitude_record(MagnitudeCursor *cursor) {
  cursor->exhausted = !read_record(cursor);
  cursor->record_key = catalogue_key(cursor->record);
  cursor->title_text_composed = false;
}

// The catalogue number of a line 1, columns 2 to 6, as a key to compare
// with the record's. A line 1 holds no control byte in its number, so a
// short record's line end or terminating NUL is the first byte to differ
// and sorts below: the bytes after it, whatever an earlier record left
// there, are less significant and decide nothing for a line 1.
static uint64_t line_key(const char *line1) {
  return catalogue_key(line1 + CATALOGUE_COLUMN);
}

// Whether a held line piece is an element line 2.
static bool is_line2(LinePiece held) {
  return held.starts_line && classify_element_line(held.text, held.length) == 2;
}

// Whether a held line piece ends in CR LF. A held piece is followed by
// another, so it is empty (at the start) or ends in LF.
static bool ends_in_crlf(LinePiece held) {
  return held.length >= 2 && held.text[held.length - 2] == '\r';
}

bool may_get_title(const MagnitudeCursor *cursor, const char *line, uint64_t *number) {
  if (cursor->exhausted)
    return false;
  *number = line_key(line);
  return *number >= cursor->record_key;
}

// Whether `length` bytes at `a` and at `b` are the same. Eight at a time,
// the last eight overlapping those before: a title is too short for a call
// to memcmp to pay.
static bool same_bytes(const char *a, const char *b, size_t length) {
  const size_t WORD = sizeof(uint64_t);
  if (length < WORD)
    return memcmp(a, b, length) == 0;
  uint64_t x, y;
  for (size_t column = 0; column < length - WORD; column += WORD) {
    memcpy(&x, a + column, WORD);
    memcpy(&y, b + column, WORD);
    if (x != y)
      return false;
  }
  memcpy(&x, a + length - WORD, WORD);
  memcpy(&y, b + length - WORD, WORD);
  return x == y;
}

// Whether a line piece is an element line 1, kept for the line being
// looked at: a loop that counts asks again.
static bool is_line1(MagnitudeCursor *cursor, const LinePiece &current) {
  cursor->judged_line = current.text;
  cursor->judged_line1 = classify_element_line(current.text, current.length) == 1;
  return cursor->judged_line1;
}

bool is_element_line1(MagnitudeCursor *cursor, const LinePiece &current) {
  return cursor->judged_line == current.text ? cursor->judged_line1 : is_line1(cursor, current);
}

TitlePlacement substitute_title(MagnitudeCursor *cursor, const LinePiece &current, uint64_t number,
                                const LinePiece &held, char *title, size_t *title_length) {
  if (current.length < CHECKSUM_COLUMN)
    return NO_TITLE;
  // Only a line 1 moves the cursor, so a number above the record's must
  // pass the check first.
  bool checked = number > cursor->record_key;
  if (checked) {
    if (!is_line1(cursor, current))
      return NO_TITLE;
    while (!cursor->exhausted && cursor->record_key < number)
      next_magnitude_record(cursor);
    if (cursor->exhausted || cursor->record_key != number)
      return NO_TITLE;
  }

  if (!cursor->title_text_composed) {
    cursor->title_text_length = compose_title_text(cursor->record, cursor->title_text);
    cursor->title_text_composed = true;
  }
  // All of the text's buffer, whatever its length: a copy of known size is
  // a few instructions, and the line end follows the text.
  memcpy(title, cursor->title_text, sizeof cursor->title_text);
  *title_length = end_title_line(title, cursor->title_text_length, current.text, current.length,
                                 ends_in_crlf(held));
  // A set that has its title already keeps it, line 1 or not (nor can that
  // title be a line 2, as it has a control byte by column 42): so a re-run
  // spares the checksum of every line 1 that it leaves as it is.
  if (held.starts_line && held.length == *title_length &&
      same_bytes(held.text, title, *title_length))
    return NO_TITLE;
  if (!checked && !is_line1(cursor, current))
    return NO_TITLE;
  // The line 2 of the set before, and the rest of an over-long line, stay;
  // an old title, or any other line, gives way to the new title.
  if (is_line2(held) || !held.starts_line)
    return TITLE_AFTER_HELD;
  return TITLE_REPLACES_HELD;
}

bool record_matches(const MagnitudeCursor *cursor, uint64_t number) {
  return !cursor->exhausted && cursor->record_key == number;
}
