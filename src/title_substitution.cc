#include "title_substitution.h"

#include <stdint.h>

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

// The record's catalogue number as a key, made once a record.
static uint64_t record_key;

void next_magnitude_record(FILE *magnitude) {
  magnitude_exhausted = fgets(magnitude_record, sizeof magnitude_record, magnitude) == nullptr;
  record_key = catalogue_key(magnitude_record);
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

bool may_match_record(const char *line) {
  return record_key <= line_key(line);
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

TitlePlacement substitute_title(LinePiece current, LinePiece held, FILE *magnitude, char *title,
                                size_t *title_length) {
  // Most lines are no line 1, and a cheap look at the first column and the
  // length tells. A line 1 whose number sorts below the record's can neither
  // move the cursor nor match, so it is spared the checksum; for a line that
  // would fail the check the comparison decides nothing, as it gets no
  // title either way.
  if (!current.starts_line || magnitude_exhausted || current.length < CHECKSUM_COLUMN ||
      current.text[0] != '1')
    return NO_TITLE;
  uint64_t number = line_key(current.text);
  if (record_key > number || classify_element_line(current.text, current.length) != 1)
    return NO_TITLE;
  while (!magnitude_exhausted && record_key < number)
    next_magnitude_record(magnitude);
  if (magnitude_exhausted || record_key != number)
    return NO_TITLE;

  *title_length =
      compose_title_line(magnitude_record, current.text, current.length, ends_in_crlf(held), title);
  // The line 2 of the set before, and the rest of an over-long line, stay;
  // an old title, or any other line, gives way to the new title.
  if (is_line2(held) || !held.starts_line)
    return TITLE_AFTER_HELD;
  return TITLE_REPLACES_HELD;
}
