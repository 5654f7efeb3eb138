// Files, as the command line titles them (nimbral.h): three names opened so
// that an output which is also an input is never emptied, the merge over
// their streams, and what failed said in the command's words.

#include <stdio.h>
#include <stdlib.h>

#include "files.h"
#include "line_loop.h"
#include "nimbral.h"
#include "stream_merge.h"
#include "writer_thread.h"

// Says, if there is anyone to say it to, what befell a file.
static void say_of(nimbral_say_fn say, void *context, const char *name, const char *what) {
  if (say != nullptr)
    say(context, name, what);
}

// Opens a file to be read, or says that it was not opened.
static FILE *open_input_or_say(const char *name, nimbral_say_fn say, void *context) {
  FILE *stream = open_input_file(name);
  if (stream == nullptr)
    say_of(say, context, name, " not opened");
  return stream;
}

// Opens the output, or says that it was not opened; an output that is one
// of the files read is refused untouched, as opening it would empty that
// file.
static FILE *open_output_or_say(const char *name, FILE *input, FILE *magnitude, nimbral_say_fn say,
                                void *context) {
  FILE *output = nullptr;
  OutputOpening opening = open_output_file(name, input, magnitude, &output);
  if (opening == OUTPUT_IS_INPUT)
    say_of(say, context, name, " not opened: it is also an input file");
  else if (opening == OUTPUT_NOT_OPENED)
    say_of(say, context, name, " not opened");
  return output;
}

// Merges the open files into `run`, and, where a second processor pays,
// blocks allocated for the call. Nothing is allocated inside the merge.
static MergeResult merge_files(MergeRun *run, FILE *input, FILE *magnitude, FILE *output) {
  // The line loop reads and writes in large blocks, and reads the
  // magnitude file through a buffer, of its own.
  (void)setvbuf(input, nullptr, _IONBF, 0);
  (void)setvbuf(output, nullptr, _IONBF, 0);
  (void)setvbuf(magnitude, nullptr, _IONBF, 0);
  // A second processor writes while this one reads and merges; without
  // memory for its blocks the output is written in turn.
  WriteBehindBlocks *behind = nullptr;
  if (write_behind_pays(input))
    behind = static_cast<WriteBehindBlocks *>(malloc(sizeof(WriteBehindBlocks)));
  // Nothing is counted: the tool says only what failed.
  start_merge(run, magnitude_stream_source(magnitude), output_stream_sink(output, behind), false);
  feed_stream(run, input, behind);
  MergeResult result = end_stream_merge(run, behind);
  free(behind);
  return result;
}

// Opens, merges and closes the files, given memory for the run.
static int title_open_files(MergeRun *run, const char *input_name, const char *output_name,
                            const char *magnitude_name, nimbral_say_fn say, void *context) {
  FILE *input = open_input_or_say(input_name, say, context);
  if (input == nullptr)
    return NIMBRAL_FAILURE;
  FILE *magnitude = open_input_or_say(magnitude_name, say, context);
  if (magnitude == nullptr) {
    (void)fclose(input);
    return NIMBRAL_FAILURE;
  }
  FILE *output = open_output_or_say(output_name, input, magnitude, say, context);
  if (output == nullptr) {
    (void)fclose(magnitude);
    (void)fclose(input);
    return NIMBRAL_FAILURE;
  }

  MergeResult result = merge_files(run, input, magnitude, output);

  bool input_read = !ferror(input);
  bool magnitude_read = !ferror(magnitude);
  (void)fclose(input);
  bool output_written = fclose(output) == 0 && !result.output_failed;
  int status = fclose(magnitude) == 0 ? NIMBRAL_SUCCESS : NIMBRAL_FAILURE;

  if (!input_read)
    say_of(say, context, input_name, " not read");
  if (!magnitude_read)
    say_of(say, context, magnitude_name, " not read");
  if (!output_written)
    say_of(say, context, output_name, " not written");
  if (!input_read || !magnitude_read || !output_written)
    status = NIMBRAL_FAILURE;
  return status;
}

int nimbral_title_files(const char *input, const char *output, const char *magnitudes,
                        nimbral_say_fn say, void *context) {
  if (magnitudes == nullptr)
    magnitudes = NIMBRAL_DEFAULT_MAGNITUDES;
  // The run's memory, before any file is opened: without it the output
  // cannot be written, and no file is touched.
  MergeRun *run = static_cast<MergeRun *>(malloc(sizeof(MergeRun)));
  if (run == nullptr) {                            // GCOVR_EXCL_BR_LINE: a megabyte and a half
    say_of(say, context, output, " not written");  // GCOVR_EXCL_LINE
    return NIMBRAL_FAILURE;                        // GCOVR_EXCL_LINE
  }
  int status = title_open_files(run, input, output, magnitudes, say, context);
  free(run);
  return status;
}
