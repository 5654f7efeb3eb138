#include "title_substitution.h"

#include <stdio.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "element_line.h"
#include "one_line_loop.h"
#include "sample_element_lines.h"

namespace {

LinePiece piece(const std::string &text, bool starts_line = true) {
  return LinePiece{text.data(), text.size(), starts_line};
}

// A magnitude file in memory, its first record loaded.
class Cursor : public ::testing::Test {
 protected:
  void load(const std::string &records) {
    records_ = records;
    start_magnitude_cursor(&cursor_, magnitudes_in(records_));
  }

  // The title the cursor gives `line1` after `held`, or "-" for
  // none, with the placement as a prefix: "after:" or "replaces:".
  std::string title_for(const std::string &line1, const std::string &held = "",
                        bool held_starts_line = true, bool starts_line = true) {
    char title[LINE_BUFFER_SIZE];
    size_t length = 0;
    TitlePlacement placement = one_line_step(&cursor_, piece(line1, starts_line),
                                             piece(held, held_starts_line), title, &length);
    if (placement == NO_TITLE)
      return "-";
    return (placement == TITLE_AFTER_HELD ? "after:" : "replaces:") + std::string(title, length);
  }

  std::string records_;
  MagnitudeCursor cursor_;
};

TEST_F(Cursor, MovesForwardAndStaysOnAMatchedRecord) {
  load("00005n FIVE\n00010n TEN\n00010n TEN AGAIN\n00020n TWENTY\n");
  EXPECT_EQ("-", title_for(element_line(1, "00001")));
  EXPECT_EQ("replaces:TEN\n", title_for(element_line(1, "00010")));
  EXPECT_EQ("replaces:TEN\n", title_for(element_line(1, "00010")));  // duplicate set
  EXPECT_EQ("-", title_for(element_line(1, "00015")));
  EXPECT_EQ("-", title_for(element_line(1, "00005")));  // left behind for good
  EXPECT_EQ("replaces:TWENTY\n", title_for(element_line(1, "00020")));
  EXPECT_EQ("-", title_for(element_line(1, "00030")));  // exhausted
  EXPECT_EQ("-", title_for(element_line(1, "00020")));
}

TEST_F(Cursor, OnlyAPassingLineOneMovesIt) {
  load("00005n FIVE\n00010n TEN\n");
  EXPECT_EQ("-", title_for(element_line(2, "00010")));
  EXPECT_EQ("-", title_for(element_line(1, "00010", "\n", true)));
  EXPECT_EQ("-", title_for(element_line(1, "00010"), "", true, false));  // a later piece
  EXPECT_EQ("replaces:FIVE\n", title_for(element_line(1, "00005")));
}

TEST_F(Cursor, PlacementFollowsTheHeldLine) {
  load("00010n TEN\n");
  const std::string line1 = element_line(1, "00010");
  EXPECT_EQ("after:TEN\n", title_for(line1, element_line(2, "00009")));
  EXPECT_EQ("replaces:TEN\n", title_for(line1, element_line(2, "00009", "\n", true)));
  EXPECT_EQ("replaces:TEN\n", title_for(line1, "OLD TITLE\n"));
  EXPECT_EQ("replaces:TEN\n", title_for(line1, element_line(1, "00010")));
  EXPECT_EQ("replaces:TEN\n", title_for(line1, ""));
  // The last piece of an over-long line stays, whatever it holds.
  EXPECT_EQ("after:TEN\n", title_for(line1, "end of a long line\n", false));
  EXPECT_EQ("after:TEN\n", title_for(line1, element_line(1, "00010"), false));
}

TEST_F(Cursor, ATitleAlreadyThereStaysAndAnyByteThatDiffersReplacesIt) {
  // Titles shorter than a word and longer than several, with a line end
  // of either kind; each byte of the held line changed in turn.
  for (const std::string name : {"ONE", "A TITLE OF FORTY-ONE CHARACTERS, AND LONG"}) {
    for (const std::string end : {"\n", "\r\n"}) {
      load("00010n " + name + "\n");
      const std::string title = name + end;
      EXPECT_EQ("-", title_for(element_line(1, "00010", end), title));
      // Nothing changes whether or not line 1 passes the check.
      EXPECT_EQ("-", title_for(element_line(1, "00010", end, true), title));
      for (size_t column = 0; column < title.size(); column++) {
        std::string held = title;
        held[column] ^= 1;
        EXPECT_EQ("replaces:" + title, title_for(element_line(1, "00010", end), held))
            << name << ", column " << column;
      }
      EXPECT_EQ("replaces:" + title, title_for(element_line(1, "00010", end), title + "x"));
    }
  }
}

TEST_F(Cursor, TitleLineEndFollowsTheHeldLineWhenLineOneHasNone) {
  load("00010n TEN\n");
  const std::string line1 = element_line(1, "00010", "");
  EXPECT_EQ("replaces:TEN\r\n", title_for(line1, "OLD\r\n"));
  EXPECT_EQ("replaces:TEN\n", title_for(line1, "OLD\n"));
  EXPECT_EQ("replaces:TEN\n", title_for(line1, ""));
}

TEST_F(Cursor, RecordsThatSortBelowArePassedOver) {
  // A record beginning with NUL, a blank, '#', an empty line, a short record
  // and a number with blanks for zeros all sort below "00010".
  load(std::string("\0bad record\n", 12) +
       " header\n#comment\n\n\r\n0001\n   10n BLANKS\n00010n TEN\n");
  EXPECT_EQ("replaces:TEN\n", title_for(element_line(1, "00010")));
}

TEST_F(Cursor, AHeaderThatSortsAboveStopsItForGood) {
  load("NUMBER NAME\n00010n TEN\n");
  EXPECT_EQ("-", title_for(element_line(1, "00010")));
  EXPECT_EQ("-", title_for(element_line(1, "99999")));
}

TEST_F(Cursor, NumbersCompareAsUnsignedBytes) {
  load("0000An LETTER\n0000\xE9n HIGH\n");
  EXPECT_EQ("-", title_for(element_line(1, "00009")));
  EXPECT_EQ("replaces:LETTER\n", title_for(element_line(1, "0000A")));
  EXPECT_EQ("-", title_for(element_line(1, "0000z")));  // below byte 233
  // A high byte decides where it stands, whatever follows it: each of
  // these sorts below "00100" and is passed over.
  load(
      "000\xE9"
      "0n HIGH\n0009\xFFn HIGH\n000\xFF\xFFn HIGH\n00100n HUNDRED\n");
  EXPECT_EQ("-", title_for(element_line(1, "00099")));
  EXPECT_EQ("replaces:HUNDRED\n", title_for(element_line(1, "00100")));
}

TEST_F(Cursor, EmptyMagnitudeFileNeverMatches) {
  load("");
  EXPECT_EQ("-", title_for(element_line(1, "00010")));
}

// A magnitude file that a source reads at most `per_read` bytes a call,
// failing once `fail_at` bytes have been read; it counts the calls made
// after it said its end or failed, which a pipe or a terminal would answer
// by waiting for more.
struct PiecewiseSource {
  std::string bytes;
  size_t per_read;
  size_t fail_at;
  size_t at;
  bool ended;
  int reads_after_end;
};

long read_piecewise(void *context, char *buffer, size_t size) {
  PiecewiseSource *source = static_cast<PiecewiseSource *>(context);
  source->reads_after_end += source->ended;
  if (source->at >= source->fail_at) {
    source->ended = true;
    return -1;
  }
  size_t length = std::min(
      {size, source->per_read, source->bytes.size() - source->at, source->fail_at - source->at});
  memcpy(buffer, source->bytes.data() + source->at, length);
  source->at += length;
  source->ended = length == 0;
  return static_cast<long>(length);
}

// The records a cursor loads in turn, each up to its NUL; and whether a
// read failed.
std::vector<std::string> records_loaded(MagnitudeSource source, bool *read_failed = nullptr) {
  static MagnitudeCursor cursor;
  std::vector<std::string> records;
  for (start_magnitude_cursor(&cursor, source); titles_remain(&cursor);
       next_magnitude_record(&cursor))
    records.push_back(cursor.record);
  if (read_failed != nullptr)
    *read_failed = cursor.read_failed;
  return records;
}

TEST(MagnitudeSource, RecordsAreBoundedLineReadsWhateverTheReads) {
  const std::string file = "00001n ONE\r\n" + std::string(300, 'L') + "\n00002n TWO\n\n" +
                           std::string(
                               "00\0"
                               "03n NUL\n",
                               11) +
                           "00004n LAST";
  const std::vector<std::string> expected = {"00001n ONE\r\n",
                                             std::string(119, 'L'),
                                             std::string(119, 'L'),
                                             std::string(62, 'L') + "\n",
                                             "00002n TWO\n",
                                             "\n",
                                             "00",
                                             "00004n LAST"};
  EXPECT_EQ(expected, records_loaded(magnitudes_in(file)));
  for (size_t per_read : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{118}, size_t{119},
                          size_t{120}, MAGNITUDE_BUFFER_SIZE}) {
    PiecewiseSource source{file, per_read, SIZE_MAX, 0, false, 0};
    bool read_failed = true;
    EXPECT_EQ(expected, records_loaded({nullptr, 0, &source, read_piecewise}, &read_failed))
        << per_read << " bytes a read";
    EXPECT_FALSE(read_failed);
    EXPECT_EQ(0, source.reads_after_end) << per_read << " bytes a read";
  }
}

TEST(MagnitudeSource, AReadErrorEndsTheFileAndIsKept) {
  PiecewiseSource source{"00001n ONE\r\nLLLLLLL\n00002n TWO\n", 7, 15, 0, false, 0};
  bool read_failed = false;
  EXPECT_EQ((std::vector<std::string>{"00001n ONE\r\n", "LLL"}),
            records_loaded({nullptr, 0, &source, read_piecewise}, &read_failed));
  EXPECT_TRUE(read_failed);
  EXPECT_EQ(0, source.reads_after_end);
}

}  // namespace
