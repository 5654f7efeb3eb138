#include "title_line.h"

#include <string.h>

#include "element_line.h"

// Where a field-form record's columns go in the title.
struct FieldPlacement {
  size_t title_column;
  size_t record_column;
  size_t width;
};

const FieldPlacement FIELD_FORM[] = {
    {0, 18, 15}, {16, 38, 4}, {21, 42, 4}, {26, 46, 4}, {31, 33, 4}, {38, 50, 4},
};

const size_t NAME_TEXT_COLUMN = 7;

// Sets the record's first control byte within its used columns, and every
// column after it up to the last used one, to a blank.
static void blank_fill_record(char *record) {
  size_t column = 0;
  while (column < RECORD_WIDTH && !is_control_byte(record[column]))
    column++;
  memset(record + column, ' ', RECORD_WIDTH - column);
}

// Fills title columns 0 to 41 from a blank-filled record.
static void fill_title_columns(const char *record, char *title) {
  if (record[FORM_MARK_COLUMN] == NAME_FORM_MARK) {
    memcpy(title, record + NAME_TEXT_COLUMN, TITLE_WIDTH);
    return;
  }
  memset(title, ' ', TITLE_WIDTH);
  for (const FieldPlacement &field : FIELD_FORM)
    memcpy(title + field.title_column, record + field.record_column, field.width);
}

size_t compose_title_text(char *record, char *text) {
  blank_fill_record(record);
  fill_title_columns(record, text);
  size_t length = TITLE_WIDTH;
  while (length > 0 && text[length - 1] == ' ')
    length--;
  return length;
}

size_t end_title_line(char *title, size_t length, const char *line1, size_t line1_length,
                      bool crlf) {
  // Line 1 passed the element-line check, so its first control byte is at
  // column 68 or later and the tail fits the title buffer with room to spare.
  size_t tail = CHECKSUM_COLUMN;
  while (tail < line1_length && !is_control_byte(line1[tail]))
    tail++;
  // Most often the line end alone, LF or CR LF: a byte or two, too few to
  // call memcpy for.
  size_t tail_length = line1_length - tail;
  if (tail_length <= 2) {
    if (tail_length > 0)
      title[length] = line1[tail];
    if (tail_length > 1)
      title[length + 1] = line1[tail + 1];
  } else {
    memcpy(title + length, line1 + tail, tail_length);
  }
  length += tail_length;

  if (length == 0 || title[length - 1] != '\n') {
    if (crlf)
      title[length++] = '\r';
    title[length++] = '\n';
  }
  return length;
}

size_t compose_title_line(char *record, const char *line1, size_t line1_length, bool crlf,
                          char *title) {
  return end_title_line(title, compose_title_text(record, title), line1, line1_length, crlf);
}
