#include "input_blocks.h"

#include <stdio.h>

#include <algorithm>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "file_holding.h"

namespace {

// Small reads, so that a file of a few KiB is many blocks.
const size_t TEST_READ_SIZE = 1000;

// Bytes that each tell where they lie.
std::string numbered_bytes(size_t size) {
  std::string bytes;
  for (size_t at = 0; at < size; at++)
    bytes.push_back(static_cast<char>(at * 7 % 251));
  return bytes;
}

class InputBlocks : public ::testing::TestWithParam<std::tuple<size_t, InputReading>> {};

// Each block is the carried tail of the block before, as the line loop
// carries it (a pointer into that block), then the next bytes of the file;
// a block that comes short ends the file.
TEST_P(InputBlocks, CarriedBytesThenTheNextRead) {
  const size_t carried_wanted = std::get<0>(GetParam());
  const std::string contents = numbered_bytes(10 * TEST_READ_SIZE + 123);
  FILE *file = file_holding(contents);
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
