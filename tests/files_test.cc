/*
 * Tests the file handling in files.h: opening an output file, the size check for inputs, and
 * writing output pieces. The OpenOutputFile fixture writes two small input files named after the
 * running test and opens them with open_input_file. It then hands both streams to
 * open_output_file, so a name that matches either input can be refused. Each test checks the
 * status returned and what the files hold afterwards. TearDown closes whichever streams opened and
 * removes all three names.
 */
#include "files.h"

#include <stdio.h>
#include <stdlib.h>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <string>

#include <gtest/gtest.h>

namespace {

// Files named after the running test, in the working directory, so that
// tests run at once never share one.
std::string scratch_name(const char *suffix) {
  // The name joins the prefix, the test's name and the suffix, for example
  // files_test_CreatesAMissingFile.out.
  return std::string("files_test_") +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + suffix;
}

// A failing ASSERT here returns only from this helper, not from the calling test, though gtest
// still records the failure.
void write_file(const std::string &name, const std::string &bytes) {
  FILE *file = fopen(name.c_str(), "wb");
  ASSERT_NE(nullptr, file);
  ASSERT_EQ(bytes.size(), fwrite(bytes.data(), 1, bytes.size(), file));
  ASSERT_EQ(0, fclose(file));
}

// A file that cannot be opened reads as "(missing)", so it never matches an expected empty file.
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
    // A failed ASSERT in SetUp skips the test body; TearDown still runs and closes only the
    // streams that are not null.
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
  // A refused open leaves output_ unset.
  EXPECT_EQ(nullptr, output_);
  EXPECT_EQ("input\n", read_file(input_name_));
  EXPECT_EQ("records\n", read_file(magnitude_name_));
}

TEST_F(OpenOutputFile, EmptiesAnExistingFileAndWritesItUntranslated) {
  write_file(output_name_, "an old, longer output\n");
  ASSERT_EQ(OUTPUT_OPENED, open(output_name_));
  // The six bytes hold CR LF, a lone LF and a 0x1a byte. Reading them back in binary mode shows
  // the stream translated none of them.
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
  // The directory part of the name does not exist, so the file cannot be created.
  EXPECT_EQ(OUTPUT_NOT_OPENED, open(scratch_name("-no-such-directory/out")));
}

TEST(IsPipeOrFileOfAtLeast, ARegularFileByItsSize) {
  const std::string name = scratch_name(".tle");
  write_file(name, std::string(100, 'x'));
  FILE *file = open_input_file(name.c_str());
  ASSERT_NE(nullptr, file);
  // A file of exactly 100 bytes passes at 100 and fails at 101, so the bound is inclusive.
  EXPECT_TRUE(is_pipe_or_file_of_at_least(file, 100));
  EXPECT_FALSE(is_pipe_or_file_of_at_least(file, 101));
  (void)fclose(file);
  (void)remove(name.c_str());
}

#if !defined(__EMSCRIPTEN__)
// The two ends of a pipe: the reading one as a stream, the writing one as a
// descriptor.
#if defined(_WIN32)
const char NULL_DEVICE[] = "NUL";
bool make_pipe(FILE **reading, int *writing) {
  int ends[2];
  if (_pipe(ends, 4096, _O_BINARY) != 0)
    return false;
  *reading = _fdopen(ends[0], "rb");
  *writing = ends[1];
  return *reading != nullptr;
}
#else
const char NULL_DEVICE[] = "/dev/null";
bool make_pipe(FILE **reading, int *writing) {
  int ends[2];
  if (pipe(ends) != 0)
    return false;
  *reading = fdopen(ends[0], "rb");
  *writing = ends[1];
  return *reading != nullptr;
}
#endif

TEST(IsPipeOrFileOfAtLeast, APipeAlwaysADeviceNever) {
  FILE *pipe_end = nullptr;
  int writing_end = -1;
  ASSERT_TRUE(make_pipe(&pipe_end, &writing_end));
  // A pipe passes even with a bound of 1 << 30 bytes, far more than was ever written into it.
  EXPECT_TRUE(is_pipe_or_file_of_at_least(pipe_end, 1 << 30));
  (void)fclose(pipe_end);
  (void)close(writing_end);

  FILE *device = open_input_file(NULL_DEVICE);
  ASSERT_NE(nullptr, device);
  // The null device fails even a bound of zero.
  EXPECT_FALSE(is_pipe_or_file_of_at_least(device, 0));
  (void)fclose(device);
}
#endif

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
  // The three pieces arrive joined in order, 14 bytes in all.
  EXPECT_EQ("title\n1 00005\n", std::string(bytes, size));
  free(bytes);

  char small[4];
  // A four-byte buffer that cannot hold the 14 bytes. With buffering off, the overflowing write
  // fails inside write_pieces rather than later at fclose.
  FILE *full = fmemopen(small, sizeof small, "wb");
  ASSERT_NE(nullptr, full);
  (void)setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_FALSE(write_pieces(full, pieces, 3));
  (void)fclose(full);
}
#endif

}  // namespace
