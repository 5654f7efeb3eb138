// The straightforward merge, for the benchmark to measure against and to
// check the output of: the tests' one-line loop (tests/one_line_loop.h),
// one bounded line read and one write a line over default stream buffers,
// with the same per-line step as nimbral.
//
//   nimbral_straightforward input-file output-file magnitude-file

#include <stdio.h>

#include "one_line_loop.h"
#include "stream_merge.h"
#include "title_substitution.h"

int main(int argc, char **argv) {
  if (argc < 4)
    return 2;
  FILE *input = fopen(argv[1], "rb");
  FILE *magnitude = fopen(argv[3], "rb");
  FILE *output = fopen(argv[2], "wb");
  if (input == nullptr || magnitude == nullptr || output == nullptr)
    return 2;
  static MagnitudeCursor cursor;
  start_magnitude_cursor(&cursor, magnitude_stream_source(magnitude));
  bool written = one_line_merge(input, &cursor, output);
  return fclose(output) == 0 && written && !ferror(input) ? 0 : 1;
}
