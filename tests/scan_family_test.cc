#include "scan/scan_family.h"

#include <stdio.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "element_line.h"
#include "families_under_test.h"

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

// The words of the line of `text` that starts with `key` and a blank or a
// colon (a feature list of /proc/cpuinfo), or of the first line that
// starts with `key` and a blank (a family of families.txt).
std::vector<std::string> words_after(const std::string &text, const std::string &key) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.compare(0, key.size(), key) != 0 || line.size() == key.size() ||
        (line[key.size()] != ' ' && line[key.size()] != '\t' && line[key.size()] != ':'))
      continue;
    std::vector<std::string> words;
    size_t word = key.size();
    while ((word = line.find_first_not_of(" \t:", word)) != std::string::npos) {
      size_t word_end = line.find_first_of(" \t", word);
      words.push_back(line.substr(word, word_end - word));
      word = word_end;
    }
    return words;
  }
  return {};
}

// A whole file, or an empty string if it cannot be read.
std::string file_text(const char *path) {
  std::string text;
  FILE *file = fopen(path, "r");
  if (file == nullptr)
    return text;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
    text.append(buffer, got);
  (void)fclose(file);
  return text;
}

TEST(ScanFamilies, TheWidestTheProcessorRunsIsInUse) {
  // A build or a machine that silently fell back to a narrower family would
  // be correct but slow, and its tests would not test what they claim. The
  // families this processor runs are worked out here from what the kernel
  // says of it, not from the test the build compiled in.
  std::string cpuinfo = file_text("/proc/cpuinfo");
  if (cpuinfo.empty())
    GTEST_SKIP() << "no /proc/cpuinfo here to say what this processor runs";
  std::vector<std::string> flags = words_after(cpuinfo, "flags");
  std::vector<std::string> more = words_after(cpuinfo, "Features");  // arm64
  flags.insert(flags.end(), more.begin(), more.end());
  std::string families = file_text(NIMBRAL_FAMILIES_LIST);
  ASSERT_FALSE(families.empty()) << NIMBRAL_FAMILIES_LIST;

  std::vector<std::string> expected;
  for (const std::string &name : built_family_names()) {
    std::vector<std::string> fields = words_after(families, name);
    ASSERT_EQ(3u, fields.size()) << name << " in families.txt";
    const std::string &feature = fields[2];
    if (feature == "-" || std::find(flags.begin(), flags.end(), feature) != flags.end())
      expected.push_back(name);
  }
  std::vector<std::string> runnable;
  for (const ScanFamily *family : runnable_families())
    runnable.push_back(family->name);
  EXPECT_EQ(expected, runnable);
  ASSERT_FALSE(runnable.empty());
  EXPECT_EQ("plain", runnable.front());
  EXPECT_EQ(runnable.back(), scan_family->name);
}

TEST(ScanFamilies, EachCarriesTheNameItIsListedUnder) {
  // The tests of the tool and the benchmark choose families by these names.
#define NIMBRAL_CHECK_LISTED_NAME(symbol, listed_name, runs) EXPECT_STREQ(listed_name, symbol.name);
  NIMBRAL_SCAN_FAMILY_LIST(NIMBRAL_CHECK_LISTED_NAME)
#undef NIMBRAL_CHECK_LISTED_NAME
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
