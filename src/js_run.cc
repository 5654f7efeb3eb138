// The merge for JavaScript: a run allocated once per merge, fed from
// JavaScript through the run's own block, its output handed to JavaScript
// as it is gathered. Built into a WebAssembly module of its own with no
// system underneath (npm/): JavaScript reads and writes the files.
//
// It runs on the line loop's own header rather than nimbral.h: JavaScript
// reads the element file straight into the run's block
// (merge_input_space), where nimbral_feed would copy every byte once more
// inside the module.

#include <stdlib.h>
#include <string.h>

#include "line_loop.h"

// A run and how it ended. Its memory is the same for every run: the
// magnitude file stays with JavaScript, which hands it over in pieces.
struct JsRun {
  MergeRun run;
  MergeResult result;
  size_t space;
};

// Given by JavaScript: takes `count` pieces of the output of `run`.
// Returns 0 if they could not be taken.
extern "C" int nimbral_output(JsRun *run, const OutputPiece *pieces, size_t count);

// Given by JavaScript: reads up to `size` bytes of the magnitude file of
// `run` into `buffer`, as the run's source reads.
extern "C" long nimbral_read_magnitudes(JsRun *run, char *buffer, size_t size);

// The sink: the pieces go to JavaScript.
static bool hand_to_javascript(void *context, const OutputPiece *pieces, size_t count) {
  return nimbral_output(static_cast<JsRun *>(context), pieces, count) != 0;
}

// The source: the magnitude file comes from JavaScript.
static long read_from_javascript(void *context, char *buffer, size_t size) {
  return nimbral_read_magnitudes(static_cast<JsRun *>(context), buffer, size);
}

extern "C" {

// Allocates a run. Null if there is no memory for it.
JsRun *nimbral_allocate() {
  return static_cast<JsRun *>(malloc(sizeof(JsRun)));
}

void nimbral_start(JsRun *run, int counting) {
  MagnitudeSource magnitudes{nullptr, 0, run, read_from_javascript};
  start_merge(&run->run, magnitudes, OutputSink{run, hand_to_javascript, nullptr}, counting != 0);
  run->result = MergeResult{{0, 0}, false, false};
}

// Where the next bytes of the element file go; nimbral_space_size says
// how many fit there.
char *nimbral_space(JsRun *run) {
  return merge_input_space(&run->run, &run->space);
}

size_t nimbral_space_size(JsRun *run) {
  return run->space;
}

void nimbral_added(JsRun *run, size_t length) {
  merge_input_added(&run->run, length);
}

// Ends the run: returns whether the output was handed on whole.
int nimbral_end(JsRun *run) {
  run->result = end_merge(&run->run);
  return run->result.output_failed ? 0 : 1;
}

// The counts, as JavaScript numbers: exact far beyond any count of sets.
double nimbral_sets(JsRun *run) {
  return static_cast<double>(run->result.counts.element_sets);
}

double nimbral_titled(JsRun *run) {
  return static_cast<double>(run->result.counts.titled);
}

// The first titles the run placed (at most PREVIEW_TITLES): how many, and
// each one's catalogue number (CATALOGUE_WIDTH bytes) and title.
size_t nimbral_preview_count(JsRun *run) {
  return run->run.preview.count;
}

const char *nimbral_preview_number(JsRun *run, size_t index) {
  return run->run.preview.numbers[index];
}

const char *nimbral_preview_title(JsRun *run, size_t index) {
  return run->run.preview.titles[index];
}

size_t nimbral_preview_length(JsRun *run, size_t index) {
  return run->run.preview.lengths[index];
}

void nimbral_free(JsRun *run) {
  free(run);
}

}  // extern "C"
