// The element file, the magnitude file and the output on each system
// (files_posix.cc, files_win32.cc, chosen by CMake): opening them so that
// an output which is also an input can never be emptied, writing gathered
// output, and what kind of file the input is.

#ifndef NIMBRAL_FILES_H_
#define NIMBRAL_FILES_H_

#include <stddef.h>
#include <stdio.h>

#include "output_gather.h"

// Opens a file to be read as an untranslated stream ("rb"). Returns null if
// it cannot be opened or is a directory, which some systems open but none
// can read.
FILE *open_input_file(const char *name);

enum OutputOpening {
  OUTPUT_OPENED,
  OUTPUT_NOT_OPENED,
  OUTPUT_IS_INPUT,  // the opened file is `input` or `magnitude`
};

// Opens the output as an untranslated stream ("wb") without a moment in
// which an input could be lost: the file is opened without being emptied,
// its identity compared with that of both open inputs, and only then is a
// regular file cut to length 0. Devices and pipes are never refused or cut.
// On OUTPUT_OPENED `*output` is the stream; otherwise nothing was changed.
OutputOpening open_output_file(const char *name, FILE *input, FILE *magnitude, FILE **output);

// Writes at most MAX_OUTPUT_PIECES pieces to `output` in order, in as few
// calls to the system as it allows (POSIX writev; elsewhere, or for a
// stream with no descriptor, one write a piece). Returns false if a write
// failed.
bool write_pieces(FILE *output, const OutputPiece *pieces, size_t count);

// Whether an open input is a pipe, or a regular file of at least
// `min_size` bytes: an input long enough, or slow enough to arrive, for
// reading it ahead to pay. A device is neither.
bool is_pipe_or_file_of_at_least(FILE *input, long long min_size);

#endif  // NIMBRAL_FILES_H_
