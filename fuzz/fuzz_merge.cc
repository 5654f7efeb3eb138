// Fuzzes the whole merge, fed in pieces.
//
// Input: one byte choosing the scan family (any this processor runs, by
// the count of those built) and the block size, one byte choosing the
// size of the pieces the element file is fed in, two bytes giving the
// length of the magnitude file, the magnitude file, then the element file.
// Checks that nothing crashes, that without a record the output is the
// input byte for byte, that neither counting what the merge found nor
// the cut into pieces changes anything in the output, and that every input
// line that no title can replace reaches the output, in order.
//
// It drives the line loop's own header rather than nimbral.h, whose runs
// always use the full block: blocks of a few hundred bytes put every kind
// of line across a block's end, and the scan family is chosen per input.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "element_line.h"
#include "line_loop.h"
#include "scan/scan_family.h"

// A sink that appends to a string.
static bool append_pieces(void *context, const OutputPiece *pieces, size_t count) {
  std::string *output = static_cast<std::string *>(context);
  for (size_t index = 0; index < count; index++)
    output->append(pieces[index].bytes, pieces[index].length);
  return true;
}

// Merges `elements`, fed in pieces of `piece_size` bytes (all at once for 0).
static std::string merge(const std::string &elements, const uint8_t *records, size_t records_size,
                         size_t block_size, size_t piece_size, MergeCounts *counts = nullptr) {
  static MergeRun run;
  std::string output;
  MagnitudeSource magnitudes{reinterpret_cast<const char *>(records), records_size, nullptr,
                             nullptr};
  start_merge(&run, magnitudes, {&output, append_pieces, nullptr}, counts != nullptr, block_size);
  if (piece_size == 0)
    piece_size = elements.size() + 1;
  for (size_t at = 0; at < elements.size(); at += piece_size)
    feed_merge(&run, elements.data() + at,
               elements.size() - at < piece_size ? elements.size() - at : piece_size);
  MergeResult result = end_merge(&run);
  if (result.output_failed || result.magnitude_read_failed)
    abort();
  if (counts != nullptr)
    *counts = result.counts;
  return output;
}

// The lines of a text, each with its LF; the last may lack one.
static std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// Whether a title may take the place of `line`: a line read whole by one
// read, before a line that may be a line 1.
static bool may_be_replaced(const std::vector<std::string> &lines, size_t index) {
  return lines[index].size() <= MAX_LINE_PIECE && index + 1 < lines.size() &&
         lines[index + 1].compare(0, 2, "1 ") == 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4)
    return 0;
  const ScanFamily *families[MAX_SCAN_FAMILIES];
  size_t family_count = runnable_scan_families(families);
  scan_family = families[data[0] % family_count];
  size_t block_size = MIN_INPUT_BLOCK_SIZE + data[0] / family_count % 64;
  size_t piece_size = data[1];
  size_t records_size = (data[2] | data[3] << 8) % (size - 3);
  const uint8_t *records = data + 4;
  const uint8_t *elements = records + records_size;
  size_t elements_size = size - 4 - records_size;
  std::string input(reinterpret_cast<const char *>(elements), elements_size);

  if (merge(input, nullptr, 0, block_size, piece_size) != input)
    abort();

  // Counting changes which lines are looked at, and the pieces where the
  // run waits for more, never the output.
  const std::string titled = merge(input, records, records_size, block_size, 0);
  MergeCounts counts = {0, 0};
  if (merge(input, records, records_size, block_size, piece_size, &counts) != titled ||
      counts.titled > counts.element_sets)
    abort();

  std::vector<std::string> in = lines_of(input);
  std::vector<std::string> out = lines_of(titled);
  size_t found = 0;
  for (size_t index = 0; index < in.size(); index++) {
    if (may_be_replaced(in, index))
      continue;
    while (found < out.size() && out[found] != in[index])
      found++;
    if (found == out.size())
      abort();
    found++;
  }
  return 0;
}
