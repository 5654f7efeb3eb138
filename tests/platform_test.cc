#include "platform.h"

#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "element_line.h"

namespace {

// The masks of one chunk, byte by byte.
void masks_by_bytes(const char *chunk, uint64_t *line_feeds, uint64_t *ones) {
  *line_feeds = *ones = 0;
  for (size_t i = 0; i < SCAN_CHUNK_SIZE; i++) {
    *line_feeds |= uint64_t{chunk[i] == '\n'} << i;
    *ones |= uint64_t{chunk[i] == '1'} << i;
  }
}

TEST(ScanInstructions, X86_64BuildsUseSSE2) {
  // Every x86-64 processor has SSE2; a build for one that fell back to the
  // plain scan would be correct but slow.
#if defined(__x86_64__) || defined(_M_X64)
  EXPECT_STREQ("SSE2", scan_instructions());
#else
  EXPECT_STREQ("plain", scan_instructions());
#endif
}

TEST(ScanChunks, VectorAndPlainScansMarkEveryLineFeedAndOne) {
  std::mt19937 random(64);
  // Bytes near LF and '1' too, and high bytes, which a careless signed
  // comparison would mistake; at every alignment.
  const char alphabet[] = {'\n', '1', '\x0a' + 1, '1' - 1, '\x8a', '\xb1', '\0', ' ', '\r'};
  const size_t chunks = 9;
  std::vector<char> bytes(chunks * SCAN_CHUNK_SIZE + 16);
  for (int trial = 0; trial < 200; trial++) {
    for (char &byte : bytes)
      byte = alphabet[random() % sizeof alphabet];
    size_t offset = trial % 16;
    uint64_t vector_lf[chunks], vector_ones[chunks], plain_lf[chunks], plain_ones[chunks];
    scan_chunks(bytes.data() + offset, chunks, vector_lf, vector_ones);
    scan_chunks_plain(bytes.data() + offset, chunks, plain_lf, plain_ones);
    for (size_t chunk = 0; chunk < chunks; chunk++) {
      uint64_t lf, ones;
      masks_by_bytes(bytes.data() + offset + chunk * SCAN_CHUNK_SIZE, &lf, &ones);
      ASSERT_EQ(lf, vector_lf[chunk]) << scan_instructions() << ", trial " << trial;
      ASSERT_EQ(ones, vector_ones[chunk]) << scan_instructions() << ", trial " << trial;
      ASSERT_EQ(lf, plain_lf[chunk]) << "trial " << trial;
      ASSERT_EQ(ones, plain_ones[chunk]) << "trial " << trial;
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

TEST(SumCheckColumns, VectorAndPlainSumsAgreeWithAByteLoop) {
  std::mt19937 random(68);
  // Mostly digits, signs and blanks, now and then a byte next to them in
  // value or a control byte, at any column, the ones just past column 67
  // included (they must not count).
  const char common[] = "0123456789-+. ABCDEFXYZ";
  const char rare[] = {'/', ':', ',', '\x1f', '\0', '\t', '\x7f', '\x80', '\xb1', '\xff'};
  std::vector<char> line(CHECKSUM_COLUMN + 16);
  for (int trial = 0; trial < 20000; trial++) {
    for (char &byte : line)
      byte = random() % 40 == 0 ? rare[random() % sizeof rare]
                                : common[random() % (sizeof common - 1)];
    int expected = sum_by_bytes(line.data());
    ASSERT_EQ(expected, sum_check_columns(line.data()))
        << scan_instructions() << ", trial " << trial;
    ASSERT_EQ(expected, sum_check_columns_plain(line.data())) << "trial " << trial;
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

}  // namespace
