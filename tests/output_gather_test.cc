#include "output_gather.h"

#include <stdio.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "files.h"

namespace {

// What a file holds from its start.
std::string contents(FILE *file) {
  std::string bytes;
  rewind(file);
  for (int byte; (byte = getc(file)) != EOF;)
    bytes += static_cast<char>(byte);
  return bytes;
}

TEST(OutputGather, WritesEveryPieceOnceInOrder) {
  // Short pieces, copied, between long ones, written from where they lie;
  // more pieces than are gathered at once, and more bytes than the arena
  // holds, with flushes now and then as the line loop makes them.
  std::mt19937 random(1024);
  std::string source(3 * OUTPUT_ARENA_SIZE, '\0');
  for (char &byte : source)
    byte = static_cast<char>('a' + random() % 26);
  FILE *file = tmpfile();
  ASSERT_NE(nullptr, file);
  start_output(file);
  std::string expected;
  for (int piece = 0; piece < 2000; piece++) {
    size_t length = random() % 3 == 0 ? BY_REFERENCE_SIZE + random() % BY_REFERENCE_SIZE
                                      : random() % (BY_REFERENCE_SIZE - 1);
    if (piece % 7 == 0)
      length = BY_REFERENCE_SIZE - 1 + random() % 3;
    if (piece % 11 == 0)
      length = 0;
    size_t at = random() % (source.size() - length);
    add_output(source.data() + at, length);
    expected.append(source, at, length);
    if (random() % 50 == 0)
      flush_output();
  }
  flush_output();
  EXPECT_FALSE(output_failed());
  EXPECT_EQ(expected, contents(file));
  fclose(file);
}

TEST(OutputGather, LongPiecesOneAfterAnotherThenShortOnes) {
  // More long pieces in a row than are gathered at once, then short ones:
  // a short one after a full set of long ones starts a new piece too.
  std::string source(BY_REFERENCE_SIZE * (MAX_OUTPUT_PIECES + 2), 'x');
  for (size_t at = 0; at < source.size(); at++)
    source[at] = static_cast<char>('a' + at * 7 % 26);
  FILE *file = tmpfile();
  ASSERT_NE(nullptr, file);
  // Unbuffered, as the tool has it: the output is written to its descriptor.
  (void)setvbuf(file, nullptr, _IONBF, 0);
  for (size_t long_pieces : {MAX_OUTPUT_PIECES - 1, MAX_OUTPUT_PIECES, MAX_OUTPUT_PIECES + 1}) {
    rewind(file);
    start_output(file);
    std::string expected;
    for (size_t piece = 0; piece < long_pieces; piece++) {
      add_output(source.data() + piece * BY_REFERENCE_SIZE, BY_REFERENCE_SIZE);
      expected.append(source, piece * BY_REFERENCE_SIZE, BY_REFERENCE_SIZE);
    }
    for (size_t piece = 0; piece < 3; piece++) {
      add_output(source.data() + piece, 5);
      expected.append(source, piece, 5);
    }
    flush_output();
    EXPECT_FALSE(output_failed());
    EXPECT_EQ(expected, contents(file).substr(0, expected.size())) << long_pieces;
  }
  fclose(file);
}

TEST(OutputGather, ReportsAFailedWrite) {
  // A stream open for reading only: every write to it fails.
  const char *name = "output_gather_test_read_only";
  FILE *file = fopen(name, "wb");
  ASSERT_NE(nullptr, file);
  fclose(file);
  FILE *read_only = fopen(name, "rb");
  ASSERT_NE(nullptr, read_only);
  start_output(read_only);
  add_output("title\n", 6);
  EXPECT_FALSE(output_failed());
  flush_output();
  EXPECT_TRUE(output_failed());
  start_output(read_only);
  EXPECT_FALSE(output_failed());
  fclose(read_only);
  remove(name);
}

}  // namespace
