// What differs between systems: opening the files so that an output which
// is also an input can never be emptied, writing gathered output, whether
// reading ahead pays, the thread that reads ahead, and the vector
// instructions that find line starts and sum checksums. One file a system
// (platform_posix.cc, platform_win32.cc) and one for builds with threads
// or without (platform_threads.cc, platform_no_threads.cc), chosen when the
// build is configured, and one an instruction family (platform_scan_*.cc),
// chosen when the program starts (platform_scan.cc); every other unit uses
// only the standard library.

#ifndef NIMBRAL_PLATFORM_H_
#define NIMBRAL_PLATFORM_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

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

// A piece of output: `length` bytes at `bytes`.
struct OutputPiece {
  const char *bytes;
  size_t length;
};

// Writes at most MAX_OUTPUT_PIECES pieces to `output` in order, in as few
// calls to the system as it allows (POSIX writev; elsewhere, or for a
// stream with no descriptor, one write a piece). Returns false if a write
// failed.
const size_t MAX_OUTPUT_PIECES = 64;
bool write_pieces(FILE *output, const OutputPiece *pieces, size_t count);

// Whether reading the input ahead on a thread of its own pays: this
// process may run on more than one processor, and the input is a pipe or
// a regular file of READ_AHEAD_MIN_SIZE or more (a small catalogue is read
// before a thread would have started).
const long long READ_AHEAD_MIN_SIZE = 4 << 20;
bool read_ahead_pays(FILE *input);

// Starts a thread that reads `input` into the `count` buffers at `buffers`
// (at most MAX_READ_AHEAD_BUFFERS) in turn, `read_size` bytes a read, until a read comes short: the
// end of the input or a read error, left on the stream's error indicator. It reads into a buffer
// only while that buffer is its own: at first all of them, later those given back. Returns false,
// having read nothing, where the build has no threads or a thread cannot be started.
const size_t MAX_READ_AHEAD_BUFFERS = 8;
bool start_read_ahead(FILE *input, char *const *buffers, size_t count, size_t read_size);

// Waits until the next buffer in turn has been read and returns how many
// bytes it holds. Never called again after a short read.
size_t take_read_ahead();

// Gives the oldest buffer taken and not given back to the reader again.
void give_back_read_ahead();

// Waits for the reader to end, as it does after a short read. Called once
// the buffer of that read has been taken.
void stop_read_ahead();

// The line-start scan works on chunks of this many bytes, one bit a byte.
const size_t SCAN_CHUNK_SIZE = 64;

// The line-start scan and the element-line checksum in one family of
// instructions. Every family gives the same results as the plain one.
struct ScanFamily {
  const char *name;  // "plain", "SSE2", "AVX2", "AVX-512BW", "NEON" or "SIMD128"

  // For each of `chunks` 64-byte chunks at `bytes`, sets bit i of
  // line_starts[k] when byte i of chunk k follows an LF, and of
  // candidates[k] when it also is '1': where an element line 1 may start.
  // Reads the byte before `bytes` too.
  void (*scan_chunks)(const char *bytes, size_t chunks, uint64_t *line_starts,
                      uint64_t *candidates);

  // The checksum share of columns 0 to 67 of an element line: each of '1'
  // to '9' its value, a minus sign 1, every other byte nothing. Returns -1
  // if any of those columns holds a control byte (below 32 as a signed
  // value). Reads exactly those 68 columns.
  int (*sum_check_columns)(const char *line);
};

// The family the line loop and the element-line check use: at start the
// fastest this processor runs.
extern const ScanFamily *scan_family;

// Every family this build holds and this processor runs, plain first and
// the fastest last, in `families` (room for MAX_SCAN_FAMILIES); returns
// their count.
const size_t MAX_SCAN_FAMILIES = 4;
size_t runnable_scan_families(const ScanFamily **families);

// Makes the runnable family of that name the one in use. Returns false,
// changing nothing, if there is none.
bool choose_scan_family(const char *name);

#endif  // NIMBRAL_PLATFORM_H_
