#include "one_line_loop.h"

#include <stdint.h>

#include "element_line.h"

TitlePlacement one_line_step(MagnitudeCursor *cursor, const LinePiece &current,
                             const LinePiece &held, char *title, size_t *title_length) {
  uint64_t number = 0;
  // A piece shorter than a line 1 gets no title, and its number columns
  // may lie beyond it.
  if (!current.starts_line || current.length < CHECKSUM_COLUMN || current.text[0] != '1' ||
      !may_get_title(cursor, current.text, &number))
    return NO_TITLE;
  return substitute_title(cursor, current, number, held, title, title_length);
}

// Reads one line of at most MAX_LINE_PIECE bytes, ending after LF; returns
// its length, 0 at the end of the file.
static size_t read_line(FILE *input, char *line) {
  size_t length = 0;
  int byte;
  while (length < MAX_LINE_PIECE && (byte = getc(input)) != EOF) {
    line[length++] = static_cast<char>(byte);
    if (byte == '\n')
      break;
  }
  return length;
}

// Counts `current` into `counts` after its step: an element line 1, and
// one whose set matched a record.
static void count_piece(const MagnitudeCursor *cursor, const LinePiece &current,
                        MergeCounts *counts) {
  if (!current.starts_line || classify_element_line(current.text, current.length) != 1)
    return;
  counts->element_sets++;
  uint64_t number = 0;
  if (may_get_title(cursor, current.text, &number) && record_matches(cursor, number))
    counts->titled++;
}

bool one_line_merge(FILE *input, MagnitudeCursor *cursor, FILE *output, MergeCounts *counts) {
  char lines[2][LINE_BUFFER_SIZE];
  char title[LINE_BUFFER_SIZE];
  char *held_line = lines[0], *current_line = lines[1];
  size_t held_length = 0;
  bool held_starts_line = true;
  bool written = true;
  for (size_t length; (length = read_line(input, current_line)) > 0;) {
    bool starts_line = held_length == 0 || held_line[held_length - 1] == '\n';
    LinePiece current{current_line, length, starts_line};
    LinePiece held{held_line, held_length, held_starts_line};
    size_t title_length = 0;
    TitlePlacement placement = one_line_step(cursor, current, held, title, &title_length);
    if (counts != nullptr)
      count_piece(cursor, current, counts);
    if (placement != TITLE_REPLACES_HELD)
      written = fwrite(held_line, 1, held_length, output) == held_length && written;
    if (placement != NO_TITLE)
      written = fwrite(title, 1, title_length, output) == title_length && written;
    char *swap = held_line;
    held_line = current_line;
    current_line = swap;
    held_length = length;
    held_starts_line = starts_line;
  }
  return fwrite(held_line, 1, held_length, output) == held_length && written;
}
