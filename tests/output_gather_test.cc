#include "output_gather.h"

#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// What a sink was handed, and how: the pieces of each call, and calls that
// fail from `fail_from` on.
struct RecordingSink {
  std::string bytes;
  size_t calls = 0;
  size_t most_pieces = 0;
  size_t fail_from = SIZE_MAX;
};

bool record_pieces(void *context, const OutputPiece *pieces, size_t count) {
  RecordingSink *sink = static_cast<RecordingSink *>(context);
  if (sink->calls++ >= sink->fail_from)
    return false;
  sink->most_pieces = std::max(sink->most_pieces, count);
  for (size_t index = 0; index < count; index++)
    sink->bytes.append(pieces[index].bytes, pieces[index].length);
  return true;
}

OutputGather gather;

TEST(OutputGather, WritesEveryPieceOnceInOrder) {
  // Short pieces, copied, between long ones, written from where they lie;
  // more pieces than are gathered at once, and more bytes than the arena
  // holds, with flushes now and then as the line loop makes them.
  std::mt19937 random(1024);
  std::string source(3 * OUTPUT_ARENA_SIZE, '\0');
  for (char &byte : source)
    byte = static_cast<char>('a' + random() % 26);
  RecordingSink sink;
  start_output(&gather, {&sink, record_pieces, nullptr});
  std::string expected;
  for (int piece = 0; piece < 2000; piece++) {
    size_t length = random() % 3 == 0 ? BY_REFERENCE_SIZE + random() % BY_REFERENCE_SIZE
                                      : random() % (BY_REFERENCE_SIZE - 1);
    if (piece % 7 == 0)
      length = BY_REFERENCE_SIZE - 1 + random() % 3;
    if (piece % 11 == 0)
      length = 0;
    size_t at = random() % (source.size() - length);
    add_output(&gather, source.data() + at, length);
    expected.append(source, at, length);
    if (random() % 50 == 0)
      flush_output(&gather);
  }
  flush_output(&gather);
  EXPECT_FALSE(gather.failed);
  EXPECT_EQ(expected, sink.bytes);
  EXPECT_LE(sink.most_pieces, MAX_OUTPUT_PIECES);
}

TEST(OutputGather, LongPiecesOneAfterAnotherThenShortOnes) {
  // More long pieces in a row than are gathered at once, then short ones:
  // a short one after a full set of long ones starts a new piece too.
  std::string source(BY_REFERENCE_SIZE * (MAX_OUTPUT_PIECES + 2), 'x');
  for (size_t at = 0; at < source.size(); at++)
    source[at] = static_cast<char>('a' + at * 7 % 26);
  for (size_t long_pieces : {MAX_OUTPUT_PIECES - 1, MAX_OUTPUT_PIECES, MAX_OUTPUT_PIECES + 1}) {
    RecordingSink sink;
    start_output(&gather, {&sink, record_pieces, nullptr});
    std::string expected;
    for (size_t piece = 0; piece < long_pieces; piece++) {
      add_output(&gather, source.data() + piece * BY_REFERENCE_SIZE, BY_REFERENCE_SIZE);
      expected.append(source, piece * BY_REFERENCE_SIZE, BY_REFERENCE_SIZE);
    }
    for (size_t piece = 0; piece < 3; piece++) {
      add_output(&gather, source.data() + piece, 5);
      expected.append(source, piece, 5);
    }
    flush_output(&gather);
    EXPECT_FALSE(gather.failed);
    EXPECT_EQ(expected, sink.bytes) << long_pieces;
    EXPECT_LE(sink.most_pieces, MAX_OUTPUT_PIECES);
  }
}

TEST(OutputGather, AfterAFailedWriteNothingMoreIsHandedOn) {
  // A sink that takes the first call and fails the second: the failure is
  // kept, and nothing after it reaches the sink to hide where it broke off.
  RecordingSink sink;
  sink.fail_from = 1;
  start_output(&gather, {&sink, record_pieces, nullptr});
  add_output(&gather, "first\n", 6);
  flush_output(&gather);
  EXPECT_FALSE(gather.failed);
  add_output(&gather, "second\n", 7);
  flush_output(&gather);
  EXPECT_TRUE(gather.failed);
  add_output(&gather, "third\n", 6);
  flush_output(&gather);
  EXPECT_TRUE(gather.failed);
  EXPECT_EQ(2u, sink.calls);
  EXPECT_EQ("first\n", sink.bytes);
  start_output(&gather, {&sink, record_pieces, nullptr});
  EXPECT_FALSE(gather.failed);
}

// A sink that keeps what it is handed past the call, as one that writes
// behind does: the pieces as they lie, read only at the end, and the arenas
// given back lent anew from its own, never one it still holds.
struct KeepingSink {
  std::vector<OutputPiece> pieces;
  std::vector<const char *> arenas_taken;
  char lent[8][OUTPUT_ARENA_SIZE];
  size_t lent_count = 0;
};

bool keep_pieces(void *context, const OutputPiece *pieces, size_t count) {
  KeepingSink *sink = static_cast<KeepingSink *>(context);
  sink->pieces.insert(sink->pieces.end(), pieces, pieces + count);
  return true;
}

char *lend_arena(void *context, const char *full) {
  KeepingSink *sink = static_cast<KeepingSink *>(context);
  sink->arenas_taken.push_back(full);
  return sink->lent[sink->lent_count++ % 8];
}

TEST(OutputGather, ASinkThatKeepsArenasGetsEachOnceAndLendsTheNext) {
  // Titles and short runs fill arenas over; a flush of long pieces alone
  // hands over no arena. Every byte read at the end is the one added.
  static std::unique_ptr<KeepingSink> sink(new KeepingSink);
  std::string source(BY_REFERENCE_SIZE * 2, '\0');
  for (size_t at = 0; at < source.size(); at++)
    source[at] = static_cast<char>('a' + at * 5 % 26);
  start_output(&gather, {sink.get(), keep_pieces, lend_arena});
  std::string expected;
  add_output(&gather, source.data(), BY_REFERENCE_SIZE);
  expected.append(source, 0, BY_REFERENCE_SIZE);
  flush_output(&gather);
  EXPECT_TRUE(sink->arenas_taken.empty());
  // Just over three arenas' worth: four arenas handed over.
  for (size_t piece = 0; expected.size() <= BY_REFERENCE_SIZE + 3 * OUTPUT_ARENA_SIZE; piece++) {
    size_t length = 100 + piece % 300;
    add_output(&gather, source.data() + piece % 1000, length);
    expected.append(source, piece % 1000, length);
  }
  flush_output(&gather);
  ASSERT_EQ(4u, sink->arenas_taken.size());
  EXPECT_EQ(gather.own_arena, sink->arenas_taken[0]);
  for (size_t arena = 1; arena < sink->arenas_taken.size(); arena++)
    EXPECT_EQ(sink->lent[arena - 1], sink->arenas_taken[arena]);
  std::string kept;
  for (const OutputPiece &piece : sink->pieces)
    kept.append(piece.bytes, piece.length);
  EXPECT_TRUE(kept == expected);
}

}  // namespace
