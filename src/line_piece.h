// The line model the whole merge keeps to: the element file is read as if
// one line at a time, with a bounded read of at most MAX_LINE_PIECE bytes
// that ends after the first LF if one comes first. A longer line arrives as
// several pieces; only the first of them starts a line.

#ifndef NIMBRAL_LINE_PIECE_H_
#define NIMBRAL_LINE_PIECE_H_

#include <stddef.h>

// A buffer for one piece and the NUL after it.
const size_t LINE_BUFFER_SIZE = 120;
const size_t MAX_LINE_PIECE = LINE_BUFFER_SIZE - 1;

// One piece of a line of the element file, as the bounded read delivers it.
struct LinePiece {
  const char *text;
  size_t length;
  bool starts_line;
};

#endif  // NIMBRAL_LINE_PIECE_H_
