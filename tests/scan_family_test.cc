#include "scan/scan_family.h"

#include <stdio.h>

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

TEST(ScanFamilies, TheWidestTheProcessorRunsIsInUse) {
  // A build or a machine that silently fell back to a narrower family would
  // be correct but slow, and its tests would not test what they claim.
  // Each listed family carries the name it is listed under, which is what
  // the tests of the tool ask for by name.
  std::vector<std::string> expected;
#define NIMBRAL_EXPECTED_SCAN_FAMILY(symbol, listed_name, runs) \
  EXPECT_STREQ(listed_name, symbol.name);                       \
  if (runs)                                                     \
    expected.push_back(listed_name);
  NIMBRAL_SCAN_FAMILY_LIST(NIMBRAL_EXPECTED_SCAN_FAMILY)
#undef NIMBRAL_EXPECTED_SCAN_FAMILY
  std::vector<std::string> runnable;
  for (const ScanFamily *family : runnable_families())
    runnable.push_back(family->name);
  EXPECT_EQ(expected, runnable);
  ASSERT_FALSE(runnable.empty());
  EXPECT_EQ("plain", runnable.front());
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

}  // namespace
