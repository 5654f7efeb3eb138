#include "line_loop.h"

#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "element_line.h"
#include "families_under_test.h"
#include "file_holding.h"
#include "one_line_loop.h"
#include "sample_element_lines.h"
#include "stream_merge.h"
#include "title_substitution.h"

namespace {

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

// The output file of a merge, written from its start: what the merge wrote
// is what lies before the position it ends at, whatever an earlier one
// left. Unbuffered, as the tool has it: the merge writes to its descriptor.
FILE *output_from_start() {
  static FILE *out = tmpfile();
  static int unbuffered = setvbuf(out, nullptr, _IONBF, 0);
  (void)unbuffered;
  rewind(out);
  return out;
}

// The one-line loop's output for `input` and the magnitude file `records`.
std::string one_line_merge_of(const std::string &input, const std::string &records,
                              MergeCounts *counts = nullptr) {
  static ReusedFile in;
  static MagnitudeCursor cursor;
  FILE *out = output_from_start();
  start_magnitude_cursor(&cursor, magnitudes_in(records));
  EXPECT_TRUE(one_line_merge(reused_file_holding(&in, input), &cursor, out, counts));
  return written_to(out);
}

// How a run is fed: read from a file in turn, its output written in turn
// or behind on a thread of its own, as the tool does; or in pieces of
// given sizes.
enum Feeding {
  READ_IN_TURN,
  WRITE_BEHIND,
  PIECES_OF_1,
  PIECES_OF_7,
  PIECES_OF_4096,
  PIECES_AT_RANDOM,
};

// Ends `run`, which must not fail, and gives its counts to `counts` if
// there are any.
void end_run(MergeRun *run, MergeCounts *counts) {
  MergeResult result = end_merge(run);
  EXPECT_FALSE(result.output_failed);
  EXPECT_FALSE(result.magnitude_read_failed);
  if (counts != nullptr)
    *counts = result.counts;
}

// Merges `input` with the magnitude file `records` into `output` as the
// tool does, reading `block_size` bytes at a time, writing in turn or
// behind, counting into `counts` if given. Returns how the run ended.
MergeResult merge_streams(FILE *input, FILE *output, const std::string &records, size_t block_size,
                          Feeding writing, MergeCounts *counts) {
  static MergeRun run;
  static WriteBehindBlocks behind;
  // The writer in memory of any bytes, as a caller's malloc gives it: its
  // counts, mutex and condition variables are set up by the start, not by
  // the zeros of static storage. (Its megabytes of arenas are left be.)
  WriteBehindBlocks *writing_behind = writing == WRITE_BEHIND ? &behind : nullptr;
  if (writing_behind != nullptr)
    memset(&behind.writer, 0xA5, offsetof(WriteBehind, jobs));
  start_merge(&run, magnitudes_in(records), output_stream_sink(output, writing_behind),
              counts != nullptr, block_size);
  feed_stream(&run, input, writing_behind);
  MergeResult result = end_stream_merge(&run, writing_behind);
  if (counts != nullptr)
    *counts = result.counts;
  return result;
}

// The same into a file, which must not fail; returns the output.
std::string merge_from(FILE *input, const std::string &records, size_t block_size, Feeding writing,
                       MergeCounts *counts) {
  FILE *out = output_from_start();
  MergeResult result = merge_streams(input, out, records, block_size, writing, counts);
  EXPECT_FALSE(result.output_failed);
  EXPECT_FALSE(result.magnitude_read_failed);
  return written_to(out);
}

// A sink that appends to a string.
bool append_pieces(void *context, const OutputPiece *pieces, size_t count) {
  std::string *output = static_cast<std::string *>(context);
  for (size_t index = 0; index < count; index++)
    output->append(pieces[index].bytes, pieces[index].length);
  return true;
}

// The size of the next piece of `input` from `at` on, fed as `feeding` says.
size_t next_piece(Feeding feeding, std::mt19937 *random) {
  switch (feeding) {
    case PIECES_OF_1:
      return 1;
    case PIECES_OF_7:
      return 7;
    case PIECES_OF_4096:
      return 4096;
    default:
      // Mostly short pieces, now and then one longer than a block.
      return (*random)() % 10 == 0 ? 1 + (*random)() % (3 * INPUT_BLOCK_SIZE / 2)
                                   : 1 + (*random)() % 3000;
  }
}

// Feeds `run` all of `input` in pieces.
void feed_in_pieces(MergeRun *run, const std::string &input, Feeding feeding) {
  std::mt19937 random(static_cast<unsigned>(input.size()));
  for (size_t at = 0; at < input.size();) {
    size_t length = std::min(next_piece(feeding, &random), input.size() - at);
    feed_merge(run, input.data() + at, length);
    at += length;
  }
}

// Merges `input`, fed in pieces, with the magnitude file `records`.
std::string pieces_merge(const std::string &input, const std::string &records, size_t block_size,
                         Feeding feeding, MergeCounts *counts) {
  static MergeRun run;
  std::string output;
  start_merge(&run, magnitudes_in(records), {&output, append_pieces, nullptr}, counts != nullptr,
              block_size);
  feed_in_pieces(&run, input, feeding);
  end_run(&run, counts);
  return output;
}

std::string block_merge(const std::string &input, const std::string &records, size_t block_size,
                        Feeding feeding, MergeCounts *counts = nullptr) {
  static ReusedFile in;
  if (feeding != READ_IN_TURN && feeding != WRITE_BEHIND)
    return pieces_merge(input, records, block_size, feeding, counts);
  return merge_from(reused_file_holding(&in, input), records, block_size, feeding, counts);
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

// Element sets of one number, each after an old title, up to `size` bytes.
std::string titled_sets(const char *number, size_t size) {
  std::string sets;
  while (sets.size() < size)
    sets += "OLD\n" + element_line(1, number) + element_line(2, number);
  return sets;
}

// Lengths of a long line that end its last piece in each way: a whole
// piece, the CR LF alone, just its LF, or CR LF inside a piece.
const size_t LONG_LINE_LENGTHS[] = {MAX_LINE_PIECE * 2 - 1, MAX_LINE_PIECE * 2,
                                    MAX_LINE_PIECE * 2 + 1, MAX_LINE_PIECE * 2 + 2,
                                    MAX_LINE_PIECE * 3};

// A line 1 of more than 119 bytes (a TAB at column 69, text after it),
// which takes the tail of its first 119 bytes into its title.
std::string long_line1(const char *number) {
  return element_line(1, number).substr(0, END_COLUMN) + "\t" + std::string(80, 'r') + "\n";
}

// A long stretch without titles, then titles all through more than the
// output arena holds; in the last part the cursor runs off the end of the
// records, and the rest is copied as it is.
std::string large_file() {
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
  return input;
}

// The one-line loop is the yardstick of the block loop; where its output
// can be told by hand, it is.
TEST(OneLineLoop, LongLinesReachTheOutputWholeWithTheTitleOnItsOwnLine) {
  const std::string long_line = std::string(300, 'x') + "\n";
  const std::string set = element_line(1, "00001") + element_line(2, "00001");
  EXPECT_EQ(long_line + "ONE\n" + set, one_line_merge_of(long_line + set, RECORDS));
}

TEST(OneLineLoop, ATitleAfterALongLineEndsAsItsPieceDoes) {
  // A last line 1 without a line end lends its title none; the title takes
  // CR LF from the piece before it, the last piece of a long line, which
  // may be a whole 119 bytes, the CR LF alone, or just its LF.
  const std::string line1 = element_line(1, "00001", "");
  for (size_t length : LONG_LINE_LENGTHS) {
    const std::string long_line = std::string(length - 2, 'x') + "\r\n";
    const std::string title_end = length % MAX_LINE_PIECE == 1 ? "\n" : "\r\n";
    EXPECT_EQ(long_line + "ONE" + title_end + line1, one_line_merge_of(long_line + line1, RECORDS))
        << length;
  }
}

TEST(OneLineLoop, OnceTheRecordsAreUsedUpTheRestIsTheInput) {
  const std::string input = large_file();
  const std::string output = one_line_merge_of(input, RECORDS);
  EXPECT_NE(input, output);
  EXPECT_EQ(input.substr(input.find("00009") - 6), output.substr(output.find("00009") - 6));
}

TEST(OneLineLoop, CountsTheElementSetsAndThoseTitled) {
  // A line 1 that fails the check, a line 2, a later piece that looks like
  // a line 1, one below the cursor's record, and one after the records are
  // used up are no sets or get no title; a set whose title is already in
  // place is titled.
  const std::string input = element_line(1, "00001") + element_line(2, "00001") +  // titled
                            "ONE\n" + element_line(1, "00001") +                   // in place
                            element_line(1, "00002", "\n", true) +                 // fails
                            std::string(119, 'x') + element_line(1, "00002") +     // a piece
                            element_line(1, "00003") + element_line(1, "00000") +  // untitled
                            element_line(1, "00004") + element_line(1, "00005");   // used up
  MergeCounts counts = {0, 0};
  one_line_merge_of(input, RECORDS, &counts);
  EXPECT_EQ(6u, counts.element_sets);
  EXPECT_EQ(3u, counts.titled);
}

// Inputs the block loop must merge as the one-line loop does, each at the
// block sizes that bring its hard places to the edges of a read.
struct Merge {
  std::string input;
  std::string records;
  std::vector<size_t> block_sizes;
};

struct BlockLoopCase {
  const char *name;
  std::vector<Merge> (*merges)();
};

std::vector<size_t> sizes_from(size_t first, size_t count) {
  std::vector<size_t> sizes;
  for (size_t size = first; size < first + count; size++)
    sizes.push_back(size);
  return sizes;
}

const BlockLoopCase BLOCK_LOOP_CASES[] = {
    {"RandomFilesAtEveryBlockSize",
     [] {
       std::mt19937 random(20261211);
       std::vector<size_t> sizes = sizes_from(MIN_INPUT_BLOCK_SIZE, 130);
       sizes.push_back(INPUT_BLOCK_SIZE);
       std::vector<Merge> merges;
       for (int trial = 0; trial < 40; trial++)
         merges.push_back({random_element_file(&random), RECORDS, sizes});
       return merges;
     }},
    {"RandomFilesAtEveryChunkEdge",
     // The scan looks at the input in 64-byte chunks from the start of the
     // file; a prefix of every length puts each line start, LF and column
     // that is looked at on each side of a chunk edge.
     [] {
       std::mt19937 random(64);
       std::vector<Merge> merges;
       for (int trial = 0; trial < 4; trial++) {
         const std::string body = random_element_file(&random);
         for (size_t prefix = 0; prefix < SCAN_CHUNK_SIZE; prefix++)
           merges.push_back({std::string(prefix, prefix % 3 == 0 ? '1' : 'p') + "\n" + body,
                             RECORDS,
                             {MIN_INPUT_BLOCK_SIZE + prefix}});
       }
       return merges;
     }},
    {"WithoutAMatchTheOutputIsTheInput",
     [] {
       std::mt19937 random(7);
       std::vector<Merge> merges;
       for (int trial = 0; trial < 20; trial++) {
         const std::string input = random_element_file(&random);
         merges.push_back({input, "", {MIN_INPUT_BLOCK_SIZE}});
         merges.push_back({input, "99999n NONE\n", {INPUT_BLOCK_SIZE}});
       }
       return merges;
     }},
    {"BlockSizesOutOfRangeAreBroughtIntoIt",
     [] {
       return std::vector<Merge>{{"OLD\n" + element_line(1, "00001") + element_line(2, "00001"),
                                  RECORDS,
                                  {0, 2 * INPUT_BLOCK_SIZE}},
                                 // Reads as large as asked would overrun the blocks.
                                 {large_file(), RECORDS, {2 * INPUT_BLOCK_SIZE}}};
     }},
    {"TitlesAfterLongLines",
     [] {
       std::vector<Merge> merges = {
           {std::string(300, 'x') + "\n" + element_line(1, "00001") + element_line(2, "00001"),
            RECORDS,
            {MIN_INPUT_BLOCK_SIZE}}};
       for (size_t length : LONG_LINE_LENGTHS)
         merges.push_back({std::string(length - 2, 'x') + "\r\n" + element_line(1, "00001", ""),
                           RECORDS,
                           {MIN_INPUT_BLOCK_SIZE}});
       return merges;
     }},
    {"LargeFilesCrossManyBlocks",
     // Whole scan batches, and the output arena filled over.
     [] {
       return std::vector<Merge>{
           {large_file(), RECORDS, {MIN_INPUT_BLOCK_SIZE, 4096, INPUT_BLOCK_SIZE}}};
     }},
    {"ShorterScansAfterWholeOnes",
     // Reads of a little over 4 KiB: a scan of all its chunks, then one of
     // a chunk or a few before the next read, whose masks must not be taken
     // for those of the chunks it left alone, nor its one chunk's line
     // starts be missed.
     [] {
       // Sets of 146 bytes, so that their line starts fall at every even
       // place in a chunk.
       std::string sets;
       while (sets.size() < (64 << 10))
         sets += "OLDER\n" + element_line(1, "00001") + element_line(2, "00001");
       return std::vector<Merge>{{sets, RECORDS, sizes_from(4096, 2 * SCAN_CHUNK_SIZE)}};
     }},
    {"ALongLineOneAtTheEdgeOfWhatIsReadGetsItsWholePiece",
     // At every place before the end of the first read, the whole of the
     // line 1's first piece must have been read when the line is looked at.
     [] {
       const std::string rest = element_line(2, "00001") + std::string(600, 'p') + "\n";
       std::vector<Merge> merges;
       for (size_t prefix = 1; prefix < 3 * SCAN_CHUNK_SIZE; prefix++)
         merges.push_back({std::string(prefix - 1, 'p') + "\n" + long_line1("00001") + rest,
                           RECORDS, sizes_from(MIN_INPUT_BLOCK_SIZE, SCAN_CHUNK_SIZE)});
       return merges;
     }},
    {"TheInputBlockAtItsLargestUse",
     // With reads of 2^20 - 3 bytes, the fifth read comes when the block
     // keeps 308 bytes, and this file ends it one byte short: of all the
     // reads of any size, the one that fills the block furthest, so that the
     // zeros after the last byte read reach as far into the block as they
     // ever can. The sanitizer build sees any byte past its end.
     [] {
       const size_t block_size = INPUT_BLOCK_SIZE - 3;
       return std::vector<Merge>{
           {titled_sets("00001", 5 * block_size).substr(0, 5 * block_size - 1),
            RECORDS,
            {block_size}}};
     }},
    {"TheInputMayEndAtEveryPlaceInTheRingOfBlocks",
     // Written behind, blocks go round a ring of four: an input that ends in
     // each of ten blocks, at its start, just after it and at its last
     // byte, ends in every one of them at least twice.
     [] {
       const std::string body = titled_sets("00001", 10 * MIN_INPUT_BLOCK_SIZE);
       std::vector<Merge> merges;
       for (size_t blocks = 0; blocks < 10; blocks++)
         for (size_t extra : {size_t{0}, size_t{1}, MIN_INPUT_BLOCK_SIZE - 1})
           merges.push_back({body.substr(0, blocks * MIN_INPUT_BLOCK_SIZE + extra),
                             RECORDS,
                             {MIN_INPUT_BLOCK_SIZE}});
       return merges;
     }},
};

// Each case on each scan family, with blocks read and written in turn and
// written behind, and fed in pieces.
using BlockLoopParameters = std::tuple<const BlockLoopCase *, const ScanFamily *, Feeding>;

class BlockLoop : public ::testing::TestWithParam<BlockLoopParameters> {};

TEST_P(BlockLoop, MergesAsTheOneLineLoopDoes) {
  const BlockLoopCase &block_case = *std::get<0>(GetParam());
  WithScanFamily with(std::get<1>(GetParam()));
  Feeding reading = std::get<2>(GetParam());
  std::vector<Merge> merges = block_case.merges();
  for (size_t index = 0; index < merges.size(); index++) {
    const Merge &merge = merges[index];
    MergeCounts expected_counts = {0, 0};
    const std::string expected = one_line_merge_of(merge.input, merge.records, &expected_counts);
    for (size_t block_size : merge.block_sizes)
      ASSERT_TRUE(
          SameOutput(expected, block_merge(merge.input, merge.records, block_size, reading)))
          << "merge " << index << ", block size " << block_size;
    // Counting looks at more lines and copies no rest whole: the same
    // output, and the counts of the one-line loop, at the first and the
    // last block size.
    for (size_t block_size : {merge.block_sizes.front(), merge.block_sizes.back()}) {
      MergeCounts counts = {0, 0};
      ASSERT_TRUE(SameOutput(expected,
                             block_merge(merge.input, merge.records, block_size, reading, &counts)))
          << "merge " << index << ", counted, block size " << block_size;
      ASSERT_EQ(expected_counts.element_sets, counts.element_sets) << "merge " << index;
      ASSERT_EQ(expected_counts.titled, counts.titled) << "merge " << index;
    }
  }
}

std::vector<const BlockLoopCase *> block_loop_cases() {
  std::vector<const BlockLoopCase *> cases;
  for (const BlockLoopCase &block_case : BLOCK_LOOP_CASES)
    cases.push_back(&block_case);
  return cases;
}

std::string reading_name(Feeding feeding) {
  const char *const NAMES[] = {"InTurn",    "Behind",       "PiecesOf1",
                               "PiecesOf7", "PiecesOf4096", "PiecesAtRandom"};
  return NAMES[feeding];
}

// A test name holds letters, digits and underscores only.
std::string name_part(std::string name) {
  name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryCase, BlockLoop,
                         ::testing::Combine(::testing::ValuesIn(block_loop_cases()),
                                            ::testing::ValuesIn(families_to_test()),
                                            ::testing::Values(READ_IN_TURN, WRITE_BEHIND,
                                                              PIECES_OF_1, PIECES_OF_7,
                                                              PIECES_OF_4096, PIECES_AT_RANDOM)),
                         [](const ::testing::TestParamInfo<BlockLoopParameters> &info) {
                           return std::string(std::get<0>(info.param)->name) + "_" +
                                  name_part(std::get<1>(info.param)->name) + "_" +
                                  reading_name(std::get<2>(info.param));
                         });

// Inputs that come as no file does: a byte at a time, slowly, or failing.
class AwkwardInput : public ::testing::TestWithParam<Feeding> {};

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
};

const auto NO_PAUSE = std::chrono::microseconds(0);
const size_t NEVER = SIZE_MAX;

ssize_t read_awkwardly(void *cookie, char *buffer, size_t size) {
  AwkwardSource *source = static_cast<AwkwardSource *>(cookie);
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
std::string awkward_merge(AwkwardSource source, size_t block_size, Feeding reading,
                          bool *read_failed) {
  source.position = 0;
  FILE *input = fopencookie(&source, "rb", {read_awkwardly, nullptr, nullptr, nullptr});
  // Buffered: glibc asks an unbuffered stream of this kind for one byte a
  // call, whatever is wanted.
  (void)setvbuf(input, nullptr, _IOFBF, 4 * MIN_INPUT_BLOCK_SIZE);
  std::string output = merge_from(input, RECORDS, block_size, reading, nullptr);
  *read_failed = ferror(input) != 0;
  fclose(input);
  return output;
}

// An output that is slow to take what is written: `pause` before each
// call.
struct AwkwardOutput {
  std::chrono::microseconds pause;
  std::string written = {};
  // Whether every write came from a thread other than the test's.
  std::thread::id test_thread = {};
  bool written_elsewhere = false;
};

ssize_t write_awkwardly(void *cookie, const char *bytes, size_t size) {
  AwkwardOutput *output = static_cast<AwkwardOutput *>(cookie);
  output->written_elsewhere =
      output->written_elsewhere && std::this_thread::get_id() != output->test_thread;
  if (output->pause > NO_PAUSE)
    std::this_thread::sleep_for(output->pause);
  output->written.append(bytes, size);
  return static_cast<ssize_t>(size);
}

// Merges `input` into an awkward output, and returns how the run ended.
MergeResult merge_to_awkward(const std::string &input, size_t block_size, Feeding writing,
                             AwkwardOutput *output) {
  static ReusedFile in;
  output->test_thread = std::this_thread::get_id();
  output->written_elsewhere = true;
  FILE *out = fopencookie(output, "wb", {nullptr, write_awkwardly, nullptr, nullptr});
  (void)setvbuf(out, nullptr, _IONBF, 0);
  MergeResult result =
      merge_streams(reused_file_holding(&in, input), out, RECORDS, block_size, writing, nullptr);
  fclose(out);
  return result;
}

TEST_P(AwkwardInput, WritingBehindWritesOnAThreadOfItsOwn) {
  AwkwardOutput output{NO_PAUSE};
  const std::string input = "OLD\n" + element_line(1, "00001");
  EXPECT_FALSE(merge_to_awkward(input, MIN_INPUT_BLOCK_SIZE, GetParam(), &output).output_failed);
  EXPECT_EQ("ONE\n" + element_line(1, "00001"), output.written);
  EXPECT_EQ(GetParam() == WRITE_BEHIND, output.written_elsewhere);
}

// A slow output, so that the loop waits for the writer to be done with
// each block and with each arena of titles before it uses it again:
// megabytes of titled sets, each block's titles filling several arenas.
TEST_P(AwkwardInput, ASlowOutputGetsEveryByteOnce) {
  const struct {
    size_t block_size;
    size_t blocks;
    std::chrono::microseconds pause;
  } slow_outputs[] = {{MIN_INPUT_BLOCK_SIZE, 40, std::chrono::microseconds(50)},
                      {INPUT_BLOCK_SIZE, 9, std::chrono::microseconds(2000)}};
  for (const auto &slow : slow_outputs) {
    const size_t block_size = slow.block_size;
    const std::string input = titled_sets("00001", slow.blocks * block_size);
    AwkwardOutput output{slow.pause};
    EXPECT_FALSE(merge_to_awkward(input, block_size, GetParam(), &output).output_failed);
    EXPECT_TRUE(SameOutput(one_line_merge_of(input, RECORDS), output.written))
        << "block size " << block_size;
  }
}

// An output whose writes fail: the run fails, in turn and written behind.
TEST_P(AwkwardInput, AFailedWriteFailsTheRun) {
  static ReusedFile in;
  FILE *file = tmpfile();
  ASSERT_NE(file, nullptr);
  // Open for reading only: every write to it fails.
  FILE *output = freopen(nullptr, "rb", file);
  ASSERT_NE(output, nullptr);
  const std::string input = titled_sets("00001", 6 * INPUT_BLOCK_SIZE);
  EXPECT_TRUE(merge_streams(reused_file_holding(&in, input), output, RECORDS, INPUT_BLOCK_SIZE,
                            GetParam(), nullptr)
                  .output_failed);
  (void)fclose(output);
}

TEST_P(AwkwardInput, ReadsOfAnySizeAndPaceGiveTheSameOutput) {
  std::mt19937 random(22);
  std::string input;
  while (input.size() < 20 * MIN_INPUT_BLOCK_SIZE)
    input += random_element_file(&random) + "\n";
  const std::string expected = one_line_merge_of(input, RECORDS);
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
    EXPECT_TRUE(SameOutput(expected, awkward_merge({input, source.per_read, source.pause, NEVER, 0},
                                                   MIN_INPUT_BLOCK_SIZE, GetParam(), &read_failed)))
        << source.per_read << " bytes a read";
    EXPECT_FALSE(read_failed);
  }
}

TEST_P(AwkwardInput, AReadErrorEndsTheInputAfterWhatWasReadBeforeIt) {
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
        awkward_merge({input, failure.per_read, failure.pause, failure.fail_at, 0},
                      MIN_INPUT_BLOCK_SIZE, GetParam(), &read_failed);
    EXPECT_TRUE(SameOutput(one_line_merge_of(input.substr(0, failure.fail_at), RECORDS), output))
        << "failing at " << failure.fail_at;
    EXPECT_TRUE(read_failed) << "failing at " << failure.fail_at;
  }
}
// The magnitude file read from a stream: one read to its end and one that
// fails part way; only the second is a failed read, and what came before
// the error still gives its titles.
TEST(MagnitudeStream, SaysWhetherItsReadFailed) {
  // A set the cursor must read past every record for.
  const std::string input = element_line(1, "00001") + element_line(2, "00001") +
                            element_line(1, "00009") + element_line(2, "00009");
  for (size_t fail_at : {NEVER, size_t{12}}) {
    AwkwardSource source{RECORDS, 5, NO_PAUSE, fail_at, 0};
    FILE *magnitude = fopencookie(&source, "rb", {read_awkwardly, nullptr, nullptr, nullptr});
    ASSERT_NE(nullptr, magnitude);
    static MergeRun run;
    std::string output;
    start_merge(&run, magnitude_stream_source(magnitude), {&output, append_pieces, nullptr}, false);
    feed_merge(&run, input.data(), input.size());
    EXPECT_EQ(fail_at != NEVER, end_merge(&run).magnitude_read_failed) << fail_at;
    EXPECT_EQ("ONE\n" + input, output) << fail_at;
    fclose(magnitude);
  }
}
#else
TEST_P(AwkwardInput, AwkwardSources) {
  GTEST_SKIP() << "streams with reads of one's own (fopencookie) are glibc's";
}
#endif

INSTANTIATE_TEST_SUITE_P(Reading, AwkwardInput, ::testing::Values(READ_IN_TURN, WRITE_BEHIND),
                         [](const ::testing::TestParamInfo<Feeding> &reading) {
                           return reading_name(reading.param);
                         });

// Runs are the caller's: two in one thread, fed by turns, and one in each
// of four threads at once, each give the output it gives alone.
struct RunCase {
  std::string input;
  std::string records;
  std::string expected;
  MergeCounts expected_counts;
};

std::vector<RunCase> run_cases(size_t count) {
  const char *const RECORD_SETS[] = {RECORDS, "00002n TWO\n00005n FIVE\n", "", "00001n A\n"};
  std::mt19937 random(1000);
  std::vector<RunCase> cases;
  for (size_t index = 0; index < count; index++) {
    RunCase run_case;
    while (run_case.input.size() < 3 * MIN_INPUT_BLOCK_SIZE * (index + 1))
      run_case.input += random_element_file(&random) + "\n";
    run_case.records = RECORD_SETS[index % 4];
    run_case.expected_counts = {0, 0};
    run_case.expected =
        one_line_merge_of(run_case.input, run_case.records, &run_case.expected_counts);
    cases.push_back(run_case);
  }
  return cases;
}

TEST(Runs, TwoInOneThreadFedByTurnsNeverMeet) {
  const std::vector<RunCase> cases = run_cases(2);
  static MergeRun runs[2];
  std::string outputs[2];
  for (size_t index = 0; index < 2; index++)
    start_merge(&runs[index], magnitudes_in(cases[index].records),
                {&outputs[index], append_pieces, nullptr}, true, MIN_INPUT_BLOCK_SIZE);
  const size_t PIECE = 100;
  for (size_t at = 0; at < cases[0].input.size() || at < cases[1].input.size(); at += PIECE)
    for (size_t index = 0; index < 2; index++)
      if (at < cases[index].input.size())
        feed_merge(&runs[index], cases[index].input.data() + at,
                   std::min(PIECE, cases[index].input.size() - at));
  for (size_t index = 0; index < 2; index++) {
    MergeCounts counts = {0, 0};
    end_run(&runs[index], &counts);
    EXPECT_TRUE(SameOutput(cases[index].expected, outputs[index])) << "run " << index;
    EXPECT_EQ(cases[index].expected_counts.titled, counts.titled) << "run " << index;
  }
}

TEST(Runs, PiecesAndBlocksOfTheCallersMixedAsTheyCome) {
  // Blocks of the caller's, of every length from none to more than a
  // block, between pieces the run gathers into its own block.
  const RunCase run_case = run_cases(3)[2];
  const std::string &input = run_case.input;
  static MergeRun run;
  std::vector<char> block(ROOM_BEFORE_BLOCK + 2 * MIN_INPUT_BLOCK_SIZE);
  char *after_room = block.data() + ROOM_BEFORE_BLOCK;
  std::string output;
  start_merge(&run, magnitudes_in(run_case.records), {&output, append_pieces, nullptr}, true,
              MIN_INPUT_BLOCK_SIZE);
  std::mt19937 random(31);
  for (size_t at = 0; at < input.size();) {
    size_t length = std::min<size_t>(random() % (2 * MIN_INPUT_BLOCK_SIZE), input.size() - at);
    if (random() % 2 == 0) {
      memcpy(after_room, input.data() + at, length);
      feed_merge_block(&run, after_room, length);
    } else {
      feed_merge(&run, input.data() + at, length);
    }
    at += length;
  }
  MergeCounts counts = {0, 0};
  end_run(&run, &counts);
  EXPECT_TRUE(SameOutput(run_case.expected, output));
  EXPECT_EQ(run_case.expected_counts.titled, counts.titled);
}

TEST(Runs, ALineAtTheAddressOfOneJudgedBeforeIsJudgedAfresh) {
  // A block of the caller's used twice: the line 1 looked at last in the
  // first fill lies where a line that fails the check lies in the second.
  // The second is no element set, though the loop judged a line 1 at that
  // address before.
  const std::string filler = std::string(70, 'f') + "\n";
  std::string first = element_line(1, "00001") + element_line(2, "00001");
  std::string second = element_line(1, "00000", "\n", true) + element_line(2, "00000");
  while (first.size() < 2 * MIN_INPUT_BLOCK_SIZE) {
    first += filler;
    second += filler;
  }
  static MergeRun run;
  std::vector<char> block(ROOM_BEFORE_BLOCK + first.size());
  char *after_room = block.data() + ROOM_BEFORE_BLOCK;
  std::string output;
  start_merge(&run, magnitudes_in(RECORDS), {&output, append_pieces, nullptr}, true,
              MIN_INPUT_BLOCK_SIZE);
  for (const std::string *fill : {&first, &second}) {
    memcpy(after_room, fill->data(), fill->size());
    feed_merge_block(&run, after_room, fill->size());
  }
  MergeCounts counts = {0, 0}, expected_counts = {0, 0};
  end_run(&run, &counts);
  EXPECT_EQ(one_line_merge_of(first + second, RECORDS, &expected_counts), output);
  EXPECT_EQ(1u, expected_counts.element_sets);
  EXPECT_EQ(expected_counts.element_sets, counts.element_sets);
}

TEST(Runs, ABlockOfTheCallersComesAfterTheBytesGatheredBeforeIt) {
  // However few bytes were fed before it, down to one. (The first line is
  // no title, which a title would replace, hiding the bytes lost.)
  const RunCase run_case = run_cases(1)[0];
  const std::string input = "first line\n" + run_case.input;
  const std::string expected = one_line_merge_of(input, run_case.records);
  static MergeRun run;
  for (size_t gathered : {size_t{1}, size_t{2}, MIN_INPUT_BLOCK_SIZE - 1}) {
    std::vector<char> block(ROOM_BEFORE_BLOCK + input.size());
    char *after_room = block.data() + ROOM_BEFORE_BLOCK;
    memcpy(after_room, input.data() + gathered, input.size() - gathered);
    std::string output;
    start_merge(&run, magnitudes_in(run_case.records), {&output, append_pieces, nullptr}, false,
                MIN_INPUT_BLOCK_SIZE);
    feed_merge(&run, input.data(), gathered);
    feed_merge_block(&run, after_room, input.size() - gathered);
    end_run(&run, nullptr);
    EXPECT_TRUE(SameOutput(expected, output)) << gathered << " gathered";
  }
}

// Merges `run_case` through `run`, started afresh, counting into `counts`.
std::string counted_run_case_merge(MergeRun *run, const RunCase &run_case, MergeCounts *counts) {
  std::string output;
  start_merge(run, magnitudes_in(run_case.records), {&output, append_pieces, nullptr}, true,
              MIN_INPUT_BLOCK_SIZE);
  feed_in_pieces(run, run_case.input, PIECES_OF_7);
  end_run(run, counts);
  return output;
}

TEST(Runs, ARunStartsCleanInMemoryOfAnyBytes) {
  // As malloc gives it, for the JavaScript runs: start_merge must set all
  // that the run reads.
  const RunCase run_case = run_cases(2)[1];
  static MergeRun run;
  for (int fill : {0x00, 0xa5, 0xff}) {
    memset(&run, fill, sizeof run);
    MergeCounts counts = {0, 0};
    const std::string output = counted_run_case_merge(&run, run_case, &counts);
    EXPECT_TRUE(SameOutput(run_case.expected, output)) << "filled with " << fill;
    EXPECT_EQ(run_case.expected_counts.element_sets, counts.element_sets);
    EXPECT_EQ(run_case.expected_counts.titled, counts.titled);
  }
}

TEST(Runs, AStartAfterARunLeftUnendedForgetsIt) {
  // A caller may leave a run part way (the page's Cancel does) and start
  // the same memory again: nothing gathered or carried may reach the new
  // run's output.
  const RunCase run_case = run_cases(2)[1];
  static MergeRun run;
  for (size_t left_after : {size_t{1}, MIN_INPUT_BLOCK_SIZE + 100, 3 * MIN_INPUT_BLOCK_SIZE - 7}) {
    std::string abandoned, output;
    start_merge(&run, magnitudes_in(run_case.records), {&abandoned, append_pieces, nullptr}, true,
                MIN_INPUT_BLOCK_SIZE);
    feed_merge(&run, run_case.input.data(), std::min(left_after, run_case.input.size()));
    MergeCounts counts = {0, 0};
    output = counted_run_case_merge(&run, run_case, &counts);
    EXPECT_TRUE(SameOutput(run_case.expected, output)) << "left after " << left_after;
    EXPECT_EQ(run_case.expected_counts.element_sets, counts.element_sets);
  }
}

// The preview a run kept, a "number:title" line each.
std::string preview_of(const MergeRun &run) {
  std::string lines;
  for (size_t index = 0; index < run.preview.count; index++)
    lines += std::string(run.preview.numbers[index], CATALOGUE_WIDTH) + ":" +
             std::string(run.preview.titles[index], run.preview.lengths[index]);
  return lines;
}

TEST(Runs, ACountingRunKeepsTheFirstTitlesItPlaced) {
  // A title replaced, one inserted after a line of CR LF (it ends as its
  // line 1 does), a set with no record, one in field form, and more titled
  // sets than the preview holds; fed whole and a byte at a time, as the
  // preview must not see the pieces. A run that does not count keeps none.
  const std::string input = "OLD\n" + element_line(1, "00001") + element_line(2, "00001") +
                            "x\r\n" + element_line(1, "00002") + element_line(2, "00002") +
                            element_line(1, "00003") + element_line(2, "00003") +
                            element_line(1, "00004") + element_line(2, "00004") +
                            element_line(1, "00004") + element_line(2, "00004");
  const std::string records = std::string(RECORDS);
  static MergeRun run;
  for (Feeding feeding : {PIECES_OF_4096, PIECES_OF_1}) {
    for (bool counting : {true, false}) {
      std::string output;
      start_merge(&run, magnitudes_in(records), {&output, append_pieces, nullptr}, counting,
                  MIN_INPUT_BLOCK_SIZE);
      feed_in_pieces(&run, input, feeding);
      end_run(&run, nullptr);
      EXPECT_EQ(counting ? "00001:ONE\n00002:TWO\n00004:FOUR FIELDS 30. 0              0  4\n" : "",
                preview_of(run))
          << "feeding " << feeding << (counting ? ", counting" : "");
    }
  }
}

#ifdef NIMBRAL_TEST_THREADS
TEST(Runs, OneInEachOfFourThreadsAtOnce) {
  const std::vector<RunCase> cases = run_cases(4);
  std::vector<std::string> outputs(cases.size());
  std::vector<MergeCounts> counts(cases.size(), MergeCounts{0, 0});
  std::vector<std::thread> threads;
  for (size_t index = 0; index < cases.size(); index++)
    threads.emplace_back([&, index] {
      std::unique_ptr<MergeRun> run(new MergeRun);
      start_merge(run.get(), magnitudes_in(cases[index].records),
                  {&outputs[index], append_pieces, nullptr}, true);
      feed_in_pieces(run.get(), cases[index].input, PIECES_AT_RANDOM);
      counts[index] = end_merge(run.get()).counts;
    });
  for (std::thread &thread : threads)
    thread.join();
  for (size_t index = 0; index < cases.size(); index++) {
    EXPECT_TRUE(SameOutput(cases[index].expected, outputs[index])) << "run " << index;
    EXPECT_EQ(cases[index].expected_counts.element_sets, counts[index].element_sets);
    EXPECT_EQ(cases[index].expected_counts.titled, counts[index].titled);
  }
}
#endif

}  // namespace
