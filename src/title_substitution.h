// Title substitution, the merge's per-line step: a cursor that walks the
// magnitude file in step with the element file, and the step that gives
// every matched element set its title. The line loop (line_loop.h) calls it.
//
// Both files are read once, front to back, and are expected in ascending
// order of catalogue number, compared byte by byte as unsigned values.

#ifndef NIMBRAL_TITLE_SUBSTITUTION_H_
#define NIMBRAL_TITLE_SUBSTITUTION_H_

#include <stddef.h>
#include <stdint.h>

#include "line_piece.h"
#include "title_line.h"

// What the per-line step asks of the line loop.
enum TitlePlacement {
  NO_TITLE,             // write the held line as usual: it changes nothing
  TITLE_AFTER_HELD,     // write the held line, then the title
  TITLE_REPLACES_HELD,  // write the title instead of the held line
};

// Where the magnitude file comes from: its bytes in memory (`read` null),
// or a function that reads up to `size` bytes of it into `buffer` and
// returns their count, 0 at its end, or a negative number for a read
// error, which ends it too.
struct MagnitudeSource {
  const char *bytes;
  size_t length;
  void *context;
  long (*read)(void *context, char *buffer, size_t size);
};

// Records are read from a source through a buffer of this size: few reads,
// each a call into Node.js or the browser in the WebAssembly build.
const size_t MAGNITUDE_BUFFER_SIZE = 64 << 10;

// The cursor: the current record as a bounded line read delivers it, and
// whether the magnitude file has ended. Only the end of the file exhausts
// it; a record that begins with NUL sorts below every catalogue number and
// is passed over.
struct MagnitudeCursor {
  MagnitudeSource source;
  // The bytes read and not yet taken into a record.
  const char *unread;
  size_t unread_length;
  bool source_ended;
  bool read_failed;
  bool exhausted;
  char record[LINE_BUFFER_SIZE];
  // The record's catalogue number as a key, made once a record; and its
  // title text, composed when the record is first matched: the element
  // sets of one object follow one another, and all get the same text.
  uint64_t record_key;
  // The line the step last judged, and whether it is a line 1; null
  // before the step's first call for a line.
  const char *judged_line;
  bool judged_line1;
  bool title_text_composed;
  size_t title_text_length;
  char title_text[TITLE_WIDTH];
  char buffer[MAGNITUDE_BUFFER_SIZE];
};

// Starts the cursor on `source` and loads the first record.
void start_magnitude_cursor(MagnitudeCursor *cursor, const MagnitudeSource &source);

// Loads the next record.
void next_magnitude_record(MagnitudeCursor *cursor);

// Whether a later line can still get a title: false once the cursor has
// run off the end of the magnitude file.
inline bool titles_remain(const MagnitudeCursor *cursor) {
  return !cursor->exhausted;
}

// The per-line step comes in two calls, so that a loop finds a line's
// pieces only for the few lines that need them. It is called for every
// line piece read that starts a line with '1' (no other can be an element
// line 1), before the piece read before it is written.
//
// First: whether the line may get a title at all, as the cursor has not
// run off the end and the line's catalogue number (stored in `*number`)
// does not sort below the cursor's record. Reads columns 2 to 6 whatever
// the line's length.
bool may_get_title(const MagnitudeCursor *cursor, const char *line, uint64_t *number);

// Then, for a line that may: `current` is the line's piece, its number
// passed on, and `held` the piece read before it (empty at the start of
// the input). When `current` is an element line 1 whose catalogue number
// is the cursor's, and `held` is not its title already, the title is
// composed into `title` (a line buffer), its length stored in
// `*title_length`, and the placement returned; otherwise NO_TITLE. Moves
// the cursor past the records that sort below a line 1.
TitlePlacement substitute_title(MagnitudeCursor *cursor, const LinePiece &current, uint64_t number,
                                const LinePiece &held, char *title, size_t *title_length);

// Whether `current` is an element line 1, judged once for both the step
// and a loop that counts: call forget_judged_line before the step's
// first call for a line.
bool is_element_line1(MagnitudeCursor *cursor, const LinePiece &current);
inline void forget_judged_line(MagnitudeCursor *cursor) {
  cursor->judged_line = nullptr;
}

// Whether the cursor is on a record of catalogue number `number`: after
// the step for an element line 1, whether its set matched a record.
bool record_matches(const MagnitudeCursor *cursor, uint64_t number);

#endif  // NIMBRAL_TITLE_SUBSTITUTION_H_
