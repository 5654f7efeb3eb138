#include "line_loop.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "element_line.h"
#include "element_lines.h"
#include "output_gather.h"
#include "scan_families.h"
#include "title_substitution.h"

namespace {

// A file holding `bytes`, read from its start.
FILE *file_holding(const std::string &bytes) {
  FILE *file = tmpfile();
  if (file != nullptr) {
    (void)fwrite(bytes.data(), 1, bytes.size(), file);
    rewind(file);
  }
  return file;
}

// The pieces a bounded line read of 119 bytes delivers, one read at a time.
std::vector<std::string> bounded_reads(const std::string &input) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char byte : input) {
    piece += byte;
    if (byte == '\n' || piece.size() == MAX_LINE_PIECE) {
      pieces.push_back(piece);
      piece.clear();
    }
  }
  if (!piece.empty())
    pieces.push_back(piece);
  return pieces;
}

// The straightforward line loop: one bounded read a line, the held line
// written after the per-line step.
std::string straightforward_merge(const std::string &input, const std::string &records) {
  FILE *magnitude = file_holding(records);
  next_magnitude_record(magnitude);
  std::string output, held;
  bool held_starts_line = true;
  for (const std::string &current : bounded_reads(input)) {
    bool starts_line = held.empty() || held.back() == '\n';
    char title[LINE_BUFFER_SIZE];
    size_t title_length = 0;
    switch (substitute_title({current.data(), current.size(), starts_line},
                             {held.data(), held.size(), held_starts_line}, magnitude, title,
                             &title_length)) {
      case NO_TITLE:
        output += held;
        break;
      case TITLE_AFTER_HELD:
        output += held + std::string(title, title_length);
        break;
      case TITLE_REPLACES_HELD:
        output += std::string(title, title_length);
        break;
    }
    held = current;
    held_starts_line = starts_line;
  }
  fclose(magnitude);
  return output + held;
}

// A file kept from one merge to the next while its bytes stay the same:
// most merges here repeat the last one's files at another block size, and
// making a file is slow under an emulator.
struct ReusedFile {
  FILE *file = nullptr;
  std::string bytes;
};

FILE *reused_file_holding(ReusedFile *reused, const std::string &bytes) {
  if (reused->file == nullptr || reused->bytes != bytes) {
    if (reused->file != nullptr)
      fclose(reused->file);
    reused->file = file_holding(bytes);
    reused->bytes = bytes;
  }
  rewind(reused->file);
  return reused->file;
}

// Merges `input` with the magnitude file `records` as the tool does, reading
// `block_size` bytes at a time, in turn or ahead.
std::string merge_from(FILE *input, const std::string &records, size_t block_size,
                       InputReading reading) {
  static ReusedFile magnitude;
  // The output is written from its start; what the merge wrote is what
  // lies before the position it ends at, whatever an earlier one left.
  // Unbuffered, as the tool has it: the merge writes to its descriptor.
  static FILE *out = tmpfile();
  static int unbuffered = setvbuf(out, nullptr, _IONBF, 0);
  (void)unbuffered;
  rewind(out);
  next_magnitude_record(reused_file_holding(&magnitude, records));
  EXPECT_TRUE(merge_pass(input, magnitude.file, out, reading, block_size));
  fflush(out);
  std::string output(static_cast<size_t>(ftell(out)), '\0');
  rewind(out);
  EXPECT_EQ(output.size(), fread(&output[0], 1, output.size(), out));
  return output;
}

std::string block_merge(const std::string &input, const std::string &records, size_t block_size,
                        InputReading reading) {
  static ReusedFile in;
  return merge_from(reused_file_holding(&in, input), records, block_size, reading);
}

// Whether a merge's output is the one expected; if not, where the two first
// differ. Outputs of megabytes are compared here, whose difference line by
// line gtest would take minutes and gigabytes to show.
::testing::AssertionResult SameOutput(const std::string &expected, const std::string &output) {
  if (output == expected)
    return ::testing::AssertionSuccess();
  const size_t SHOWN = 40;
  size_t at = static_cast<size_t>(
      std::mismatch(expected.begin(), expected.end(), output.begin(), output.end()).first -
      expected.begin());
  return ::testing::AssertionFailure()
         << "outputs of " << expected.size() << " and " << output.size()
         << " bytes differ from byte " << at << ": expected "
         << ::testing::PrintToString(expected.substr(at, SHOWN)) << ", got "
         << ::testing::PrintToString(output.substr(at, SHOWN));
}

const char RECORDS[] = "00001n ONE\n00002n TWO\n00004 ............FOUR FIELDS 30.0  4.0\n";

// An element file of random sets for the numbers 00001 to 00005, with the
// hard places mixed in: long lines, long line 1s, NUL bytes, CR LF.
std::string random_element_file(std::mt19937 *random) {
  std::string file;
  auto chance = [&](int percent) { return static_cast<int>((*random)() % 100) < percent; };
  for (int number = 1; number <= 5; number++) {
    std::string id = "0000" + std::to_string(number);
    for (int set = (*random)() % 3; set > 0; set--) {
      const std::string end = chance(30) ? "\r\n" : "\n";
      if (chance(20))
        file += std::string(60 + (*random)() % 300, 'L') + end;
      else if (chance(60))
        file += "OLD TITLE " + id + end;
      if (chance(10))
        file += std::string("NUL\0BYTE", 8) + end;
      std::string line1 = element_line(1, id, end);
      if (chance(15))
        line1 = line1.substr(0, 69) + "\t" + std::string((*random)() % 120, 'r') + end;
      file += line1 + element_line(2, id, end);
    }
  }
  if (chance(50) && !file.empty())
    file.pop_back();  // no final line end, or a CR alone
  return file;
}

// Every test of the loop runs on blocks read in turn and on blocks read
// ahead by a thread of their own.
class MergePass : public ::testing::TestWithParam<InputReading> {};

TEST_P(MergePass, MatchesTheStraightforwardLoopAtEveryBlockEdge) {
  for (const ScanFamily *family : families_to_test()) {
    WithScanFamily with(family);
    std::mt19937 random(20261211);
    for (int trial = 0; trial < 40; trial++) {
      const std::string input = random_element_file(&random);
      const std::string expected = straightforward_merge(input, RECORDS);
      for (size_t block_size = MIN_INPUT_BLOCK_SIZE; block_size < MIN_INPUT_BLOCK_SIZE + 130;
           block_size++)
        ASSERT_TRUE(SameOutput(expected, block_merge(input, RECORDS, block_size, GetParam())))
            << family->name << ", trial " << trial << ", block size " << block_size;
      ASSERT_TRUE(SameOutput(expected, block_merge(input, RECORDS, INPUT_BLOCK_SIZE, GetParam())))
          << family->name << ", trial " << trial;
    }
  }
}

TEST_P(MergePass, MatchesTheStraightforwardLoopAtEveryChunkEdge) {
  // The scan looks at the input in 64-byte chunks from the start of the
  // file; a prefix of every length puts each line start, LF and column
  // that is looked at on each side of a chunk edge.
  for (const ScanFamily *family : families_to_test()) {
    WithScanFamily with(family);
    std::mt19937 random(64);
    for (int trial = 0; trial < 4; trial++) {
      const std::string body = random_element_file(&random);
      for (size_t prefix = 0; prefix < 64; prefix++) {
        std::string input = std::string(prefix, prefix % 3 == 0 ? '1' : 'p') + "\n" + body;
        const std::string expected = straightforward_merge(input, RECORDS);
        ASSERT_TRUE(SameOutput(
            expected, block_merge(input, RECORDS, MIN_INPUT_BLOCK_SIZE + prefix, GetParam())))
            << family->name << ", trial " << trial << ", prefix " << prefix;
      }
    }
  }
}

TEST_P(MergePass, WithoutAMatchTheOutputIsTheInput) {
  for (const ScanFamily *family : families_to_test()) {
    WithScanFamily with(family);
    std::mt19937 random(7);
    for (int trial = 0; trial < 20; trial++) {
      const std::string input = random_element_file(&random);
      EXPECT_TRUE(SameOutput(input, block_merge(input, "", MIN_INPUT_BLOCK_SIZE, GetParam())))
          << family->name;
      EXPECT_TRUE(
          SameOutput(input, block_merge(input, "99999n NONE\n", INPUT_BLOCK_SIZE, GetParam())))
          << family->name;
    }
  }
}

TEST_P(MergePass, BlockSizesOutOfRangeAreBroughtIntoIt) {
  const std::string input = "OLD\n" + element_line(1, "00001") + element_line(2, "00001");
  const std::string expected = straightforward_merge(input, RECORDS);
  EXPECT_TRUE(SameOutput(expected, block_merge(input, RECORDS, 0, GetParam())));
  EXPECT_TRUE(SameOutput(expected, block_merge(input, RECORDS, INPUT_BLOCK_SIZE * 2, GetParam())));
}

TEST_P(MergePass, LongLinesReachTheOutputWholeWithTheTitleOnItsOwnLine) {
  const std::string long_line = std::string(300, 'x') + "\n";
  const std::string input = long_line + element_line(1, "00001") + element_line(2, "00001");
  EXPECT_TRUE(SameOutput(long_line + "ONE\n" + element_line(1, "00001") + element_line(2, "00001"),
                         block_merge(input, RECORDS, MIN_INPUT_BLOCK_SIZE, GetParam())));
}

TEST_P(MergePass, ATitleAfterALongLineEndsAsItsPieceDoes) {
  // A last line 1 without a line end lends its title none; the title takes
  // CR LF from the piece before it, the last piece of a long line, which
  // may be a whole 119 bytes, the CR LF alone, or just its LF.
  const std::string line1 = element_line(1, "00001", "");
  for (size_t length : {119 * 2 - 1, 119 * 2, 119 * 2 + 1, 119 * 2 + 2, 119 * 3}) {
    const std::string long_line = std::string(length - 2, 'x') + "\r\n";
    const std::string title_end = length % 119 == 1 ? "\n" : "\r\n";
    const std::string expected = long_line + "ONE" + title_end + line1;
    EXPECT_EQ(expected, straightforward_merge(long_line + line1, RECORDS)) << length;
    for (const ScanFamily *family : families_to_test()) {
      WithScanFamily with(family);
      EXPECT_TRUE(SameOutput(
          expected, block_merge(long_line + line1, RECORDS, MIN_INPUT_BLOCK_SIZE, GetParam())))
          << family->name << ", " << length;
    }
  }
}

TEST_P(MergePass, LargeFilesCrossManyBlocks) {
  // A long stretch without titles, then titles all through more than the
  // output arena holds; in the last part the cursor runs off the end of the
  // records, and the rest is copied as it is.
  const struct {
    const char *number;
    size_t end;
  } parts[] = {{"00000", OUTPUT_ARENA_SIZE / 4},
               {"00001", 2 * INPUT_BLOCK_SIZE},
               {"00009", 3 * INPUT_BLOCK_SIZE}};
  std::string input;
  for (const auto &part : parts)
    while (input.size() < part.end)
      input += "OLD\n" + element_line(1, part.number) + element_line(2, part.number) +
               std::string(200, 'p') + "\n";
  std::string expected = straightforward_merge(input, RECORDS);
  // Whole scan batches on every family, and the output arena filled over.
  for (const ScanFamily *family : families_to_test()) {
    WithScanFamily with(family);
    for (size_t block_size : {MIN_INPUT_BLOCK_SIZE, size_t{4096}, INPUT_BLOCK_SIZE})
      EXPECT_TRUE(SameOutput(expected, block_merge(input, RECORDS, block_size, GetParam())))
          << family->name << ", block size " << block_size;
  }
  EXPECT_NE(input, expected);
  EXPECT_TRUE(SameOutput(input.substr(input.find("00009") - 6),
                         expected.substr(expected.find("00009") - 6)));
}

TEST_P(MergePass, ALongLineOneStartingAtTheEdgeOfWhatIsReadGetsItsWholePiece) {
  // A line 1 of more than 119 bytes (a TAB at column 69, text after it)
  // takes the tail of its first 119 bytes into its title: at every place
  // before the end of the first read, the whole of that piece must have
  // been read when the line is looked at.
  const std::string line1 =
      element_line(1, "00001").substr(0, END_COLUMN) + "\t" + std::string(80, 'r') + "\n";
  const std::string rest = element_line(2, "00001") + std::string(600, 'p') + "\n";
  for (size_t prefix = 1; prefix < 3 * SCAN_CHUNK_SIZE; prefix++) {
    const std::string input = std::string(prefix - 1, 'p') + "\n" + line1 + rest;
    const std::string expected = straightforward_merge(input, RECORDS);
    for (size_t block_size = MIN_INPUT_BLOCK_SIZE;
         block_size < MIN_INPUT_BLOCK_SIZE + SCAN_CHUNK_SIZE; block_size++)
      ASSERT_TRUE(SameOutput(expected, block_merge(input, RECORDS, block_size, GetParam())))
          << "prefix " << prefix << ", block size " << block_size;
  }
}

TEST_P(MergePass, TheInputBlockAtItsLargestUse) {
  // With reads of 2^20 - 3 bytes, the fifth read comes when the block keeps
  // 308 bytes, and this file ends it one byte short: of all the reads of
  // any size, the one that fills the block furthest, so that the zeros
  // after the last byte read reach as far into the block as they ever can.
  // The sanitizer build sees any byte past its end.
  const size_t block_size = INPUT_BLOCK_SIZE - 3;
  const size_t file_size = 5 * block_size - 1;
  std::string input;
  while (input.size() < file_size)
    input += "OLD\n" + element_line(1, "00001") + element_line(2, "00001");
  input.resize(file_size);
  EXPECT_TRUE(SameOutput(straightforward_merge(input, RECORDS),
                         block_merge(input, RECORDS, block_size, GetParam())));
}

#if defined(__GLIBC__)
// An input that reads `bytes` as an awkward source would: at most
// `per_read` bytes a call, `pause` before each call, and a read error
// once `fail_at` bytes have been read.
struct AwkwardSource {
  std::string bytes;
  size_t per_read;
  std::chrono::microseconds pause;
  size_t fail_at;
  size_t position;
  // Whether every read came from a thread other than the test's.
  std::thread::id test_thread;
  bool read_elsewhere;
};

const auto NO_PAUSE = std::chrono::microseconds(0);
const size_t NEVER = SIZE_MAX;

ssize_t read_awkwardly(void *cookie, char *buffer, size_t size) {
  AwkwardSource *source = static_cast<AwkwardSource *>(cookie);
  source->read_elsewhere =
      source->read_elsewhere && std::this_thread::get_id() != source->test_thread;
  if (source->pause > NO_PAUSE)
    std::this_thread::sleep_for(source->pause);
  if (source->position >= source->fail_at) {
    errno = EIO;
    return -1;
  }
  size_t length = std::min({size, source->per_read, source->bytes.size() - source->position,
                            source->fail_at - source->position});
  memcpy(buffer, source->bytes.data() + source->position, length);
  source->position += length;
  return static_cast<ssize_t>(length);
}

// Merges from an awkward source; says whether the read failed.
std::string awkward_merge(AwkwardSource source, size_t block_size, InputReading reading,
                          bool *read_failed, bool *read_elsewhere = nullptr) {
  source.position = 0;
  source.test_thread = std::this_thread::get_id();
  source.read_elsewhere = true;
  FILE *input = fopencookie(&source, "rb", {read_awkwardly, nullptr, nullptr, nullptr});
  // Buffered: glibc asks an unbuffered stream of this kind for one byte a
  // call, whatever is wanted.
  (void)setvbuf(input, nullptr, _IOFBF, 4 * MIN_INPUT_BLOCK_SIZE);
  std::string output = merge_from(input, RECORDS, block_size, reading);
  *read_failed = ferror(input) != 0;
  fclose(input);
  if (read_elsewhere != nullptr)
    *read_elsewhere = source.read_elsewhere;
  return output;
}

TEST_P(MergePass, ReadingAheadReadsOnAThreadOfItsOwn) {
  bool read_failed = false;
  bool read_elsewhere = false;
  awkward_merge({"OLD\n" + element_line(1, "00001"), 7, NO_PAUSE, NEVER, 0, {}, false},
                MIN_INPUT_BLOCK_SIZE, GetParam(), &read_failed, &read_elsewhere);
  EXPECT_EQ(GetParam() == READ_AHEAD, read_elsewhere);
}

TEST_P(MergePass, ReadsOfAnySizeAndPaceGiveTheSameOutput) {
  std::mt19937 random(22);
  std::string input;
  while (input.size() < 20 * MIN_INPUT_BLOCK_SIZE)
    input += random_element_file(&random) + "\n";
  const std::string expected = straightforward_merge(input, RECORDS);
  const struct {
    size_t per_read;
    std::chrono::microseconds pause;
  } sources[] = {{1, NO_PAUSE},
                 {7, NO_PAUSE},
                 {MIN_INPUT_BLOCK_SIZE - 1, NO_PAUSE},
                 {MIN_INPUT_BLOCK_SIZE + 1, NO_PAUSE},
                 {MIN_INPUT_BLOCK_SIZE, std::chrono::microseconds(300)}};
  for (const auto &source : sources) {
    bool read_failed = true;
    EXPECT_TRUE(SameOutput(
        expected, awkward_merge({input, source.per_read, source.pause, NEVER, 0, {}, false},
                                MIN_INPUT_BLOCK_SIZE, GetParam(), &read_failed)))
        << source.per_read << " bytes a read";
    EXPECT_FALSE(read_failed);
  }
}

TEST_P(MergePass, TheInputMayEndAtEveryPlaceInTheRingOfBlocks) {
  // Read ahead, blocks go round a ring of four: an input that ends in each
  // of ten blocks, at its start, just after it and at its last byte, ends
  // in every one of them at least twice.
  std::string body;
  while (body.size() < 10 * MIN_INPUT_BLOCK_SIZE)
    body += "OLD\n" + element_line(1, "00001") + element_line(2, "00001");
  for (size_t blocks = 0; blocks < 10; blocks++)
    for (size_t extra : {size_t{0}, size_t{1}, MIN_INPUT_BLOCK_SIZE - 1}) {
      const std::string input = body.substr(0, blocks * MIN_INPUT_BLOCK_SIZE + extra);
      ASSERT_TRUE(SameOutput(straightforward_merge(input, RECORDS),
                             block_merge(input, RECORDS, MIN_INPUT_BLOCK_SIZE, GetParam())))
          << blocks << " blocks and " << extra << " bytes";
    }
}

TEST_P(MergePass, AReadErrorEndsTheInputAfterWhatWasReadBeforeIt) {
  std::mt19937 random(5);
  std::string input;
  while (input.size() < 12 * MIN_INPUT_BLOCK_SIZE)
    input += random_element_file(&random) + "\n";
  // Before anything, within the first block, at a block's end, and after
  // the reader, pausing, has fallen behind the loop or run ahead of it.
  const struct {
    size_t fail_at;
    size_t per_read;
    std::chrono::microseconds pause;
  } failures[] = {{0, 100, NO_PAUSE},
                  {50, 100, NO_PAUSE},
                  {3 * MIN_INPUT_BLOCK_SIZE, MIN_INPUT_BLOCK_SIZE, NO_PAUSE},
                  {7 * MIN_INPUT_BLOCK_SIZE + 5, 33, std::chrono::microseconds(100)},
                  {10 * MIN_INPUT_BLOCK_SIZE + 1, MIN_INPUT_BLOCK_SIZE, NO_PAUSE}};
  for (const auto &failure : failures) {
    bool read_failed = false;
    const std::string output =
        awkward_merge({input, failure.per_read, failure.pause, failure.fail_at, 0, {}, false},
                      MIN_INPUT_BLOCK_SIZE, GetParam(), &read_failed);
    EXPECT_TRUE(
        SameOutput(straightforward_merge(input.substr(0, failure.fail_at), RECORDS), output))
        << "failing at " << failure.fail_at;
    EXPECT_TRUE(read_failed) << "failing at " << failure.fail_at;
  }
}
#else
TEST_P(MergePass, AwkwardSources) {
  GTEST_SKIP() << "streams with reads of one's own (fopencookie) are glibc's";
}
#endif

INSTANTIATE_TEST_SUITE_P(Reading, MergePass, ::testing::Values(READ_IN_TURN, READ_AHEAD),
                         [](const ::testing::TestParamInfo<InputReading> &reading) {
                           return reading.param == READ_AHEAD ? "Ahead" : "InTurn";
                         });

}  // namespace
