// The merge as the simplest loop makes it, for the tests and the
// benchmark to hold the line loop against: one bounded line read at a
// time (at most 119 bytes, ending after an LF), the per-line step for each
// line, then the line read before it written, one write a line.

#ifndef NIMBRAL_TESTS_ONE_LINE_LOOP_H_
#define NIMBRAL_TESTS_ONE_LINE_LOOP_H_

#include <stddef.h>
#include <stdio.h>

#include "line_loop.h"
#include "title_substitution.h"

// The per-line step for the piece `current`, read after `held`, as such a
// loop takes it: only a piece that starts a line with '1' may get a title.
TitlePlacement one_line_step(const LinePiece &current, const LinePiece &held, FILE *magnitude,
                             char *title, size_t *title_length);

// Merges `input` with the magnitude file into `output` as merge_pass does,
// counting into `counts` if given. The first magnitude record must already
// be loaded. Returns false if a write failed.
bool one_line_merge(FILE *input, FILE *magnitude, FILE *output, MergeCounts *counts = nullptr);

#endif  // NIMBRAL_TESTS_ONE_LINE_LOOP_H_
