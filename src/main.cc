// nimbral: copies a two-line element file and gives every element set whose
// catalogue number has a record in a magnitude file a title line built from
// that record.
//
//   nimbral input-file output-file [magnitude-file]
//
// The work is the library's (nimbral.h); the command says what it says.

#include <stdio.h>
#include <stdlib.h>

#include "nimbral.h"
#include "scan/scan_family.h"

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

// Prints what befell a file, a line.
static void print_line(void *, const char *name, const char *what) {
  printf("%s%s\n", name, what);
}

int main(int argc, char **argv) {
#ifdef NIMBRAL_TEST_SCAN_CHOICE
  if (!choose_scan_for_test())
    return SCAN_NOT_RUNNABLE;
#endif
  if (argc < 3)
    return usage();
  const char *magnitude_name = argc > 3 ? argv[3] : NIMBRAL_DEFAULT_MAGNITUDES;
  int status = nimbral_title_files(argv[1], argv[2], magnitude_name, print_line, nullptr);
  return status == NIMBRAL_SUCCESS ? 0 : FAILURE;
}
