// nimbral: copies a two-line element file and gives every element set whose
// catalogue number has a record in a magnitude file a title line built from
// that record.
//
//   nimbral input-file output-file [magnitude-file]

#include <stdio.h>
#include <stdlib.h>

#include "files.h"
#include "line_loop.h"
#include "page_report.h"
#include "reader_thread.h"
#include "scan/scan_family.h"
#include "title_substitution.h"

const char DEFAULT_MAGNITUDE_FILE[] = "skyglint.mag";
const int FAILURE = -1;
// The magnitude file is read a record at a time, through the stream's
// buffer: a large one makes few reads, where the C library's own may be
// 1 KiB (musl, so the WebAssembly build, where each read is a call into
// Node.js or the browser).
const size_t MAGNITUDE_BUFFER_SIZE = 64 << 10;

#ifdef NIMBRAL_TEST_SCAN_CHOICE
// A test build only: runs the scan family that NIMBRAL_SCAN names instead
// of the fastest, and says on standard error which one runs, so that the
// tests can run the tool with each and see that it did. Ends the run with
// SCAN_NOT_RUNNABLE if this processor cannot run that family.
const int SCAN_NOT_RUNNABLE = 77;

static void choose_scan_for_test() {
  const char *name = getenv("NIMBRAL_SCAN");
  if (name != nullptr && !choose_scan_family(name)) {
    fprintf(stderr, "scan %s not runnable here\n", name);
    exit(SCAN_NOT_RUNNABLE);
  }
  fprintf(stderr, "scan: %s\n", scan_family->name);
}
#endif

// Ends the run with the two usage lines.
static void usage() {
  printf("NIMBRAL needs as command-line arguments the name of the\n");
  printf("input and output .TLEs.\n");
  exit(FAILURE);
}

// Opens a file to be read, or ends the run naming it.
static FILE *open_or_exit(const char *name) {
  FILE *stream = open_input_file(name);
  if (stream != nullptr)
    return stream;
  printf("%s not opened\n", name);
  exit(FAILURE);
}

// Opens the output, or ends the run naming it; an output that is one of
// the files read is refused untouched, as opening it would empty that file.
static FILE *open_output_or_exit(const char *name, FILE *input, FILE *magnitude) {
  FILE *output = nullptr;
  OutputOpening opening = open_output_file(name, input, magnitude, &output);
  if (opening == OUTPUT_OPENED)
    return output;
  if (opening == OUTPUT_IS_INPUT)
    printf("%s not opened: it is also an input file\n", name);
  else
    printf("%s not opened\n", name);
  exit(FAILURE);
}

int main(int argc, char **argv) {
#ifdef NIMBRAL_TEST_SCAN_CHOICE
  choose_scan_for_test();
#endif
  const char *magnitude_name = argc > 3 ? argv[3] : DEFAULT_MAGNITUDE_FILE;
  if (argc < 3)
    usage();
  const char *input_name = argv[1];
  const char *output_name = argv[2];

  FILE *input = open_or_exit(input_name);
  FILE *magnitude = open_or_exit(magnitude_name);
  FILE *output = open_output_or_exit(output_name, input, magnitude);
  // The line loop reads and writes in large blocks of its own.
  (void)setvbuf(input, nullptr, _IONBF, 0);
  (void)setvbuf(output, nullptr, _IONBF, 0);
  static char magnitude_buffer[MAGNITUDE_BUFFER_SIZE];
  (void)setvbuf(magnitude, magnitude_buffer, _IOFBF, sizeof magnitude_buffer);

  next_magnitude_record(magnitude);
  // A second processor reads ahead while this one scans and writes.
  InputReading reading = read_ahead_pays(input) ? READ_AHEAD : READ_IN_TURN;
  bool output_written =
      merge_pass(input, magnitude, output, reading, INPUT_BLOCK_SIZE, page_counts());

  bool input_read = !ferror(input);
  bool magnitude_read = !ferror(magnitude);
  (void)fclose(input);
  output_written = fclose(output) == 0 && output_written;
  int status = fclose(magnitude) == 0 ? 0 : FAILURE;

  if (!input_read)
    printf("%s not read\n", input_name);
  if (!magnitude_read)
    printf("%s not read\n", magnitude_name);
  if (!output_written)
    printf("%s not written\n", output_name);
  if (!input_read || !magnitude_read || !output_written)
    status = FAILURE;
  report_counts_to_page();
  return status;
}
