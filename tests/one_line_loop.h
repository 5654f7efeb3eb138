// The merge as the simplest loop makes it, for the tests and the
// benchmark to hold the line loop against: one bounded line read at a
// time (at most 119 bytes, ending after an LF), the per-line step for each
// line, then the line read before it written, one write a line.

#ifndef NIMBRAL_TESTS_ONE_LINE_LOOP_H_
#define NIMBRAL_TESTS_ONE_LINE_LOOP_H_

#include <stddef.h>
#include <stdio.h>

#include <string>

#include "line_loop.h"
#include "title_substitution.h"

// A magnitude file held in memory by `records`, which must outlive its use.
inline MagnitudeSource magnitudes_in(const std::string &records) {
  return MagnitudeSource{records.data(), records.size(), nullptr, nullptr};
}

// The per-line step for the piece `current`, read after `held`, as such a
// loop takes it: only a piece that starts a line with '1' may get a title.
TitlePlacement one_line_step(MagnitudeCursor *cursor, const LinePiece &current,
                             const LinePiece &held, char *title, size_t *title_length);

// Merges `input` with the magnitude file under `cursor` (started) into
// `output` as the line loop does, counting into `counts` if given.
// Returns false if a write failed.
bool one_line_merge(FILE *input, MagnitudeCursor *cursor, FILE *output,
                    MergeCounts *counts = nullptr);

#endif  // NIMBRAL_TESTS_ONE_LINE_LOOP_H_
