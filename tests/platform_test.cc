#include "platform.h"

#include <stdio.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "element_line.h"
#include "scan_families.h"

namespace {

// The masks of one chunk, byte by byte: line starts are the bytes after an
// LF (the one before the chunk too), candidates those of them that are '1'.
void masks_by_bytes(const char *chunk, uint64_t *line_starts, uint64_t *candidates) {
  *line_starts = *candidates = 0;
  for (size_t i = 0; i < SCAN_CHUNK_SIZE; i++) {
    bool starts = chunk[static_cast<ptrdiff_t>(i) - 1] == '\n';
    *line_starts |= uint64_t{starts} << i;
    *candidates |= uint64_t{starts && chunk[i] == '1'} << i;
  }
}

TEST(ScanFamilies, TheFastestTheProcessorRunsIsInUse) {
  // A build or a machine that silently fell back to a narrower family would
  // be correct but slow, and its tests would not test what they claim.
  std::vector<std::string> expected = {"plain"};
#if defined(__x86_64__) || defined(_M_X64)
  expected.push_back("SSE2");
  if (__builtin_cpu_supports("avx2"))
    expected.push_back("AVX2");
  if (__builtin_cpu_supports("avx512bw"))
    expected.push_back("AVX-512BW");
#elif defined(__aarch64__)
  expected.push_back("NEON");
#elif defined(__wasm_simd128__)
  expected.push_back("SIMD128");  // every engine that loaded the module runs it
#endif
  std::vector<std::string> runnable;
  for (const ScanFamily *family : runnable_families())
    runnable.push_back(family->name);
  EXPECT_EQ(expected, runnable);
  EXPECT_STREQ(expected.back().c_str(), scan_family->name);
}

TEST(ScanFamilies, OnlyARunnableFamilyIsChosen) {
  const ScanFamily *before = scan_family;
  EXPECT_FALSE(choose_scan_family("MMX"));
  EXPECT_EQ(before, scan_family);
  for (const ScanFamily *family : families_to_test()) {
    EXPECT_TRUE(choose_scan_family(family->name));
    EXPECT_EQ(family, scan_family);
  }
  scan_family = before;
}

TEST(ScanChunks, EveryFamilyMarksEveryLineStartAndCandidate) {
  std::mt19937 random(64);
  // Bytes near LF and '1' too, and high bytes, which a careless signed
  // comparison would mistake; at every alignment.
  const char alphabet[] = {'\n', '1', '\x0a' + 1, '1' - 1, '\x8a', '\xb1', '\0', ' ', '\r'};
  const size_t chunks = 9;
  std::vector<char> bytes(1 + chunks * SCAN_CHUNK_SIZE + 16);
  for (int trial = 0; trial < 200; trial++) {
    for (char &byte : bytes)
      byte = alphabet[random() % sizeof alphabet];
    const char *first = bytes.data() + 1 + trial % 16;
    for (const ScanFamily *family : families_to_test()) {
      uint64_t line_starts[chunks], candidates[chunks];
      family->scan_chunks(first, chunks, line_starts, candidates);
      for (size_t chunk = 0; chunk < chunks; chunk++) {
        uint64_t starts, ones;
        masks_by_bytes(first + chunk * SCAN_CHUNK_SIZE, &starts, &ones);
        ASSERT_EQ(starts, line_starts[chunk]) << family->name << ", trial " << trial;
        ASSERT_EQ(ones, candidates[chunk]) << family->name << ", trial " << trial;
      }
    }
  }
}

// The checksum share of columns 0 to 67, byte by byte; -1 for a control byte.
int sum_by_bytes(const char *line) {
  int sum = 0;
  for (size_t column = 0; column < CHECKSUM_COLUMN; column++) {
    signed char byte = static_cast<signed char>(line[column]);
    if (byte < 32)
      return -1;
    sum += byte >= '1' && byte <= '9' ? byte - '0' : byte == '-' ? 1 : 0;
  }
  return sum;
}

TEST(SumCheckColumns, EveryFamilyAgreesWithAByteLoop) {
  std::mt19937 random(68);
  // Mostly digits, signs and blanks, now and then a byte next to them in
  // value or a control byte, at any column, the ones just past column 67
  // included (they must not count).
  const char common[] = "0123456789-+. ABCDEFXYZ";
  const char rare[] = {'/',    ':',    ',', '\x1f', '\0',   '\t',   '\x7f', '\x80',
                       '\xb1', '\xff', '=', '<',    '\xad', '\xb1', '\x40', '\x1d'};
  std::vector<char> line(CHECKSUM_COLUMN + 16);
  for (int trial = 0; trial < 20000; trial++) {
    for (char &byte : line)
      byte = random() % 40 == 0 ? rare[random() % sizeof rare]
                                : common[random() % (sizeof common - 1)];
    int expected = sum_by_bytes(line.data());
    for (const ScanFamily *family : families_to_test())
      ASSERT_EQ(expected, family->sum_check_columns(line.data()))
          << family->name << ", trial " << trial;
  }
}

TEST(SumCheckColumns, EveryFamilyGetsEveryByteAtEveryColumn) {
  // Each byte value in turn at each summed column and the four after them,
  // among zeros, which add nothing, and among nines, which make the largest
  // sums.
  for (char background : {'0', '9'}) {
    std::vector<char> line(CHECKSUM_COLUMN + 16, background);
    for (int byte = 0; byte < 256; byte++) {
      for (size_t column = 0; column < CHECKSUM_COLUMN + 4; column++) {
        line[column] = static_cast<char>(byte);
        int expected = sum_by_bytes(line.data());
        for (const ScanFamily *family : families_to_test())
          ASSERT_EQ(expected, family->sum_check_columns(line.data()))
              << family->name << ", byte " << byte << " at " << column << " among " << background;
        line[column] = background;
      }
    }
  }
}

// Files named after the running test, in the working directory, so that
// tests run at once never share one.
std::string scratch_name(const char *suffix) {
  return std::string("platform_test_") +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + suffix;
}

void write_file(const std::string &name, const std::string &bytes) {
  FILE *file = fopen(name.c_str(), "wb");
  ASSERT_NE(nullptr, file);
  ASSERT_EQ(bytes.size(), fwrite(bytes.data(), 1, bytes.size(), file));
  ASSERT_EQ(0, fclose(file));
}

std::string read_file(const std::string &name) {
  std::string bytes;
  FILE *file = fopen(name.c_str(), "rb");
  if (file == nullptr)
    return "(missing)";
  for (int byte; (byte = getc(file)) != EOF;)
    bytes += static_cast<char>(byte);
  (void)fclose(file);
  return bytes;
}

class OpenOutputFile : public ::testing::Test {
 protected:
  void SetUp() override {
    input_name_ = scratch_name(".tle");
    magnitude_name_ = scratch_name(".mag");
    output_name_ = scratch_name(".out");
    write_file(input_name_, "input\n");
    write_file(magnitude_name_, "records\n");
    (void)remove(output_name_.c_str());
    input_ = open_input_file(input_name_.c_str());
    magnitude_ = open_input_file(magnitude_name_.c_str());
    ASSERT_NE(nullptr, input_);
    ASSERT_NE(nullptr, magnitude_);
  }
  void TearDown() override {
    for (FILE *stream : {input_, magnitude_})
      if (stream != nullptr)
        (void)fclose(stream);
    for (const std::string &name : {input_name_, magnitude_name_, output_name_})
      (void)remove(name.c_str());
  }
  OutputOpening open(const std::string &name) {
    return open_output_file(name.c_str(), input_, magnitude_, &output_);
  }

  std::string input_name_, magnitude_name_, output_name_;
  FILE *input_ = nullptr;
  FILE *magnitude_ = nullptr;
  FILE *output_ = nullptr;
};

TEST_F(OpenOutputFile, RefusesEitherInputAndChangesNothing) {
  EXPECT_EQ(OUTPUT_IS_INPUT, open(input_name_));
  EXPECT_EQ(OUTPUT_IS_INPUT, open(magnitude_name_));
  EXPECT_EQ(nullptr, output_);
  EXPECT_EQ("input\n", read_file(input_name_));
  EXPECT_EQ("records\n", read_file(magnitude_name_));
}

TEST_F(OpenOutputFile, EmptiesAnExistingFileAndWritesItUntranslated) {
  write_file(output_name_, "an old, longer output\n");
  ASSERT_EQ(OUTPUT_OPENED, open(output_name_));
  ASSERT_EQ(6u, fwrite("a\r\nb\n\x1a", 1, 6, output_));
  ASSERT_EQ(0, fclose(output_));
  EXPECT_EQ("a\r\nb\n\x1a", read_file(output_name_));
}

TEST_F(OpenOutputFile, CreatesAMissingFile) {
  ASSERT_EQ(OUTPUT_OPENED, open(output_name_));
  ASSERT_EQ(0, fclose(output_));
  EXPECT_EQ("", read_file(output_name_));
}

TEST_F(OpenOutputFile, ReportsAFileThatCannotBeCreated) {
  EXPECT_EQ(OUTPUT_NOT_OPENED, open(scratch_name("-no-such-directory/out")));
}

#if !defined(_WIN32)
TEST(WritePieces, WritesToAStreamWithoutADescriptorThroughTheStream) {
  // A stream in memory has no descriptor to hand to the system.
  char *bytes = nullptr;
  size_t size = 0;
  FILE *memory = open_memstream(&bytes, &size);
  ASSERT_NE(nullptr, memory);
  const OutputPiece pieces[] = {{"title\n", 6}, {"1 00005", 7}, {"\n", 1}};
  EXPECT_TRUE(write_pieces(memory, pieces, 3));
  ASSERT_EQ(0, fclose(memory));
  EXPECT_EQ("title\n1 00005\n", std::string(bytes, size));
  free(bytes);

  char small[4];
  FILE *full = fmemopen(small, sizeof small, "wb");
  ASSERT_NE(nullptr, full);
  (void)setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_FALSE(write_pieces(full, pieces, 3));
  (void)fclose(full);
}
#endif

}  // namespace
