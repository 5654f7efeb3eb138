// The public run (nimbral.h) over the line loop: the caller's source and
// sink, C callbacks, reached through the run's own.

#include "nimbral.h"

#include <stddef.h>
#include <string.h>

#include "line_loop.h"

struct nimbral_run {
  MergeRun merge;
  nimbral_sink sink;
};

// The sink's pieces are the gather's, as they lie.
static_assert(sizeof(nimbral_piece) == sizeof(OutputPiece) &&
                  offsetof(nimbral_piece, bytes) == offsetof(OutputPiece, bytes) &&
                  offsetof(nimbral_piece, length) == offsetof(OutputPiece, length),
              "a piece is a piece");
static_assert(MAX_OUTPUT_PIECES == 64, "the header promises at most 64 pieces a call");
static_assert(PREVIEW_TITLES == NIMBRAL_FIRST_TITLES, "the first titles kept are those shown");
static_assert(CATALOGUE_WIDTH + 1 == sizeof(nimbral_title{}.number), "a number and its NUL");

const char *nimbral_version(void) {
  return NIMBRAL_VERSION;
}

size_t nimbral_run_size(void) {
  return sizeof(nimbral_run);
}

// Hands the gathered pieces to the caller's sink.
static bool write_to_caller(void *context, const OutputPiece *pieces, size_t count) {
  const nimbral_sink &sink = static_cast<nimbral_run *>(context)->sink;
  return sink.write(sink.context, reinterpret_cast<const nimbral_piece *>(pieces), count) != 0;
}

void nimbral_start(nimbral_run *run, nimbral_source magnitudes, nimbral_sink output, int counting) {
  run->sink = output;
  start_merge(
      &run->merge,
      MagnitudeSource{magnitudes.bytes, magnitudes.length, magnitudes.context, magnitudes.read},
      OutputSink{run, write_to_caller, nullptr}, counting != 0);
}

void nimbral_feed(nimbral_run *run, const char *bytes, size_t length) {
  feed_merge(&run->merge, bytes, length);
}

nimbral_result nimbral_end(nimbral_run *run) {
  MergeResult result = end_merge(&run->merge);
  return nimbral_result{result.counts.element_sets, result.counts.titled,
                        result.magnitude_read_failed, result.output_failed};
}

size_t nimbral_first_titles(const nimbral_run *run, nimbral_title titles[NIMBRAL_FIRST_TITLES]) {
  const TitlePreview &preview = run->merge.preview;
  // Never more than there is room for; said so that a compiler sees it too.
  size_t count = preview.count < NIMBRAL_FIRST_TITLES ? preview.count : NIMBRAL_FIRST_TITLES;
  for (size_t index = 0; index < count; index++) {
    memcpy(titles[index].number, preview.numbers[index], CATALOGUE_WIDTH);
    titles[index].number[CATALOGUE_WIDTH] = '\0';
    titles[index].line = preview.titles[index];
    titles[index].length = preview.lengths[index];
  }
  return count;
}
