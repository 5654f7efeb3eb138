#include "input_blocks.h"

#include <stdio.h>

#include <algorithm>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

namespace {

// Small reads, so that a file of a few KiB is many blocks.
const size_t TEST_READ_SIZE = 1000;

// A file whose every byte tells where it lies, as a stream read from its
// start (a temporary file: it works on every system the tests run on).
FILE *numbered_file(size_t size, std::string *contents) {
  contents->clear();
  for (size_t at = 0; at < size; at++)
    contents->push_back(static_cast<char>(at * 7 % 251));
  FILE *file = tmpfile();
  if (file == nullptr)
    return nullptr;
  if (fwrite(contents->data(), 1, size, file) != size || fseek(file, 0, SEEK_SET) != 0) {
    (void)fclose(file);
    return nullptr;
  }
  return file;
}

class InputBlocks : public ::testing::TestWithParam<std::tuple<size_t, InputReading>> {};

// Each block is the carried tail of the block before, as the line loop
// carries it (a pointer into that block), then the next bytes of the file;
// a block that comes short ends the file.
TEST_P(InputBlocks, CarriedBytesThenTheNextRead) {
  const size_t carried_wanted = std::get<0>(GetParam());
  std::string contents;
  FILE *file = numbered_file(10 * TEST_READ_SIZE + 123, &contents);
  ASSERT_NE(file, nullptr);
  start_input(file, TEST_READ_SIZE, std::get<1>(GetParam()));
  size_t read_so_far = 0;
  const char *carried = nullptr;
  size_t carried_length = 0;
  std::string expected_carry;
  for (size_t blocks = 0;; blocks++) {
    ASSERT_LE(blocks, contents.size() / TEST_READ_SIZE + 1) << "the input never ended";
    char *block = nullptr;
    size_t length = next_input_block(carried, carried_length, &block);
    ASSERT_GE(length, carried_length);
    size_t fresh = length - carried_length;
    ASSERT_LE(fresh, TEST_READ_SIZE);
    EXPECT_EQ(std::string(block, carried_length), expected_carry) << "block " << blocks;
    EXPECT_EQ(std::string(block + carried_length, fresh), contents.substr(read_so_far, fresh))
        << "block " << blocks;
    read_so_far += fresh;
    if (fresh < TEST_READ_SIZE)
      break;
    carried_length = std::min(carried_wanted, length);
    carried = block + length - carried_length;
    expected_carry.assign(carried, carried_length);
  }
  stop_input();
  EXPECT_EQ(read_so_far, contents.size());
  (void)fclose(file);
}

std::string name_of(const ::testing::TestParamInfo<InputBlocks::ParamType> &info) {
  return "Carrying" + std::to_string(std::get<0>(info.param)) +
         (std::get<1>(info.param) == READ_AHEAD ? "_Ahead" : "_InTurn");
}

// None, one byte, some, and the most a caller may carry.
INSTANTIATE_TEST_SUITE_P(Carried, InputBlocks,
                         ::testing::Combine(::testing::Values(size_t{0}, size_t{1}, size_t{100},
                                                              MAX_CARRIED),
                                            ::testing::Values(READ_IN_TURN, READ_AHEAD)),
                         name_of);

}  // namespace
