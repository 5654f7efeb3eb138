// nimbral: copies a two-line element file and gives every element set whose
// catalogue number has a record in a magnitude file a title line built from
// that record.
//
//   nimbral input-file output-file [magnitude-file]

#include <stdio.h>
#include <stdlib.h>

#include "files.h"
#include "line_loop.h"
#include "scan/scan_family.h"
#include "stream_merge.h"
#include "writer_thread.h"

const char DEFAULT_MAGNITUDE_FILE[] = "skyglint.mag";
const int FAILURE = -1;

#ifdef NIMBRAL_TEST_SCAN_CHOICE
// A test build only: runs the scan family that NIMBRAL_SCAN names instead
// of the fastest, and says on standard error which one runs, so that the
// tests can run the tool with each and see that it did. The run ends with
// SCAN_NOT_RUNNABLE if this processor cannot run that family.
const int SCAN_NOT_RUNNABLE = 77;

static bool choose_scan_for_test() {
  const char *name = getenv("NIMBRAL_SCAN");
  if (name != nullptr && !choose_scan_family(name)) {
    fprintf(stderr, "scan %s not runnable here\n", name);
    return false;
  }
  fprintf(stderr, "scan: %s\n", scan_family->name);
  return true;
}
#endif

// Prints the two usage lines.
static int usage() {
  printf("NIMBRAL needs as command-line arguments the name of the\n");
  printf("input and output .TLEs.\n");
  return FAILURE;
}

// Opens a file to be read, or says that it was not opened.
static FILE *open_input_or_say(const char *name) {
  FILE *stream = open_input_file(name);
  if (stream == nullptr)
    printf("%s not opened\n", name);
  return stream;
}

// Opens the output, or says that it was not opened; an output that is one
// of the files read is refused untouched, as opening it would empty that
// file.
static FILE *open_output_or_say(const char *name, FILE *input, FILE *magnitude) {
  FILE *output = nullptr;
  OutputOpening opening = open_output_file(name, input, magnitude, &output);
  if (opening == OUTPUT_IS_INPUT)
    printf("%s not opened: it is also an input file\n", name);
  else if (opening == OUTPUT_NOT_OPENED)
    printf("%s not opened\n", name);
  return output;
}

// Merges the open files. The run and the blocks read into are static:
// nothing is allocated.
static MergeResult merge_files(FILE *input, FILE *magnitude, FILE *output) {
  static MergeRun run;
  static WriteBehindBlocks behind;
  // The line loop reads and writes in large blocks, and reads the
  // magnitude file through a buffer, of its own.
  (void)setvbuf(input, nullptr, _IONBF, 0);
  (void)setvbuf(output, nullptr, _IONBF, 0);
  (void)setvbuf(magnitude, nullptr, _IONBF, 0);
  // A second processor writes while this one reads and merges.
  WriteBehindBlocks *writing_behind = write_behind_pays(input) ? &behind : nullptr;
  // Nothing is counted: the tool says only what failed.
  start_merge(&run, magnitude_stream_source(magnitude), output_stream_sink(output, writing_behind),
              false);
  feed_stream(&run, input, writing_behind);
  return end_stream_merge(&run, writing_behind);
}

int main(int argc, char **argv) {
#ifdef NIMBRAL_TEST_SCAN_CHOICE
  if (!choose_scan_for_test())
    return SCAN_NOT_RUNNABLE;
#endif
  const char *magnitude_name = argc > 3 ? argv[3] : DEFAULT_MAGNITUDE_FILE;
  if (argc < 3)
    return usage();
  const char *input_name = argv[1];
  const char *output_name = argv[2];

  FILE *input = open_input_or_say(input_name);
  if (input == nullptr)
    return FAILURE;
  FILE *magnitude = open_input_or_say(magnitude_name);
  if (magnitude == nullptr)
    return FAILURE;
  FILE *output = open_output_or_say(output_name, input, magnitude);
  if (output == nullptr)
    return FAILURE;

  MergeResult result = merge_files(input, magnitude, output);

  bool input_read = !ferror(input);
  bool magnitude_read = !ferror(magnitude);
  (void)fclose(input);
  bool output_written = fclose(output) == 0 && !result.output_failed;
  int status = fclose(magnitude) == 0 ? 0 : FAILURE;

  if (!input_read)
    printf("%s not read\n", input_name);
  if (!magnitude_read)
    printf("%s not read\n", magnitude_name);
  if (!output_written)
    printf("%s not written\n", output_name);
  if (!input_read || !magnitude_read || !output_written)
    status = FAILURE;
  return status;
}
