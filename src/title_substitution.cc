#include "title_substitution.h"

#include <stdint.h>
#include <string.h>

#include "element_line.h"
#include "title_line.h"

// The cursor: the current record as read, and whether the magnitude file
// has ended. Only the end of the file exhausts it; a record that begins
// with NUL sorts below every catalogue number and is passed over.
static char magnitude_record[LINE_BUFFER_SIZE];
static bool magnitude_exhausted = true;

// Five columns as one number that sorts as they do compared byte by byte
// as unsigned values: the first byte is the most significant.
static uint64_t catalogue_key(const char *columns) {
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(columns);
  uint64_t key = 0;
  for (size_t column = 0; column < CATALOGUE_WIDTH; column++)
    key = key << 8 | bytes[column];
  return key;
}

// The record's catalogue number as a key, made once a record; and its title
// text, composed when the record is first matched: the element sets of one
// object follow one another, and all get the same text.
static uint64_t record_key;
static char title_text[TITLE_WIDTH];
static size_t title_text_length;
static bool title_text_composed;

void next_magnitude_record(FILE *magnitude) {
  magnitude_exhausted = fgets(magnitude_record, sizeof magnitude_record, magnitude) == nullptr;
  record_key = catalogue_key(magnitude_record);
  title_text_composed = false;
}

bool titles_remain() {
  return !magnitude_exhausted;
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

bool may_get_title(const char *line, uint64_t *number) {
  if (magnitude_exhausted)
    return false;
  *number = line_key(line);
  return *number >= record_key;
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

// Whether a line piece is an element line 1.
static bool is_line1(LinePiece current) {
  return classify_element_line(current.text, current.length) == 1;
}

TitlePlacement substitute_title(const LinePiece &current, uint64_t number, const LinePiece &held,
                                FILE *magnitude, char *title, size_t *title_length) {
  if (current.length < CHECKSUM_COLUMN)
    return NO_TITLE;
  // Only a line 1 moves the cursor, so a number above the record's must
  // pass the check first.
  bool checked = number > record_key;
  if (checked) {
    if (!is_line1(current))
      return NO_TITLE;
    while (!magnitude_exhausted && record_key < number)
      next_magnitude_record(magnitude);
    if (magnitude_exhausted || record_key != number)
      return NO_TITLE;
  }

  if (!title_text_composed) {
    title_text_length = compose_title_text(magnitude_record, title_text);
    title_text_composed = true;
  }
  // All of the text's buffer, whatever its length: a copy of known size is
  // a few instructions, and the line end follows the text.
  memcpy(title, title_text, sizeof title_text);
  *title_length =
      end_title_line(title, title_text_length, current.text, current.length, ends_in_crlf(held));
  // A set that has its title already keeps it, line 1 or not (nor can that
  // title be a line 2, as it has a control byte by column 42): so a re-run
  // spares the checksum of every line 1 that it leaves as it is.
  if (held.starts_line && held.length == *title_length &&
      same_bytes(held.text, title, *title_length))
    return NO_TITLE;
  if (!checked && !is_line1(current))
    return NO_TITLE;
  // The line 2 of the set before, and the rest of an over-long line, stay;
  // an old title, or any other line, gives way to the new title.
  if (is_line2(held) || !held.starts_line)
    return TITLE_AFTER_HELD;
  return TITLE_REPLACES_HELD;
}

bool record_matches(uint64_t number) {
  return !magnitude_exhausted && record_key == number;
}
