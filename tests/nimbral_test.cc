// The public contract (nimbral.h), as a caller of the library meets it.

#include "nimbral.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sample_element_lines.h"

namespace {

const char RECORDS[] = "00001n ONE\n00002n TWO\n00003n THREE\n00004n FOUR\n";

// An element file with four sets to title and one without a record.
std::string element_file() {
  std::string file;
  for (const char *number : {"00001", "00002", "00003", "00004", "00009"})
    file += std::string("OLD\n") + element_line(1, number) + element_line(2, number);
  return file;
}

std::string titled(const std::string &file) {
  std::string expected = file;
  for (const char *title : {"ONE\n", "TWO\n", "THREE\n", "FOUR\n"})
    expected.replace(expected.find("OLD\n"), 4, title);
  return expected;
}

// A sink appending to a string, or failing from its `fail_from`th call.
struct StringSink {
  std::string bytes;
  size_t calls = 0;
  size_t fail_from = SIZE_MAX;
};

int append(void *context, const nimbral_piece *pieces, size_t count) {
  StringSink *sink = static_cast<StringSink *>(context);
  if (sink->calls++ >= sink->fail_from)
    return 0;
  for (size_t index = 0; index < count; index++)
    sink->bytes.append(pieces[index].bytes, pieces[index].length);
  return 1;
}

// A run in memory of any bytes, as malloc gives it.
struct RunMemory {
  std::unique_ptr<char[]> bytes{new char[nimbral_run_size()]};
  RunMemory() {
    memset(bytes.get(), 0xA5, nimbral_run_size());
  }
  nimbral_run *run() {
    return reinterpret_cast<nimbral_run *>(bytes.get());
  }
};

TEST(Library, SaysItsVersion) {
  EXPECT_STREQ(NIMBRAL_VERSION, nimbral_version());
}

// Fed in pieces of 1, 7 and the whole, with the magnitude file in memory:
// the same titled output, the counts, and the first three titles.
TEST(Library, ARunInMemoryFedInPieces) {
  const std::string file = element_file();
  for (size_t piece : {size_t{1}, size_t{7}, file.size()}) {
    RunMemory memory;
    StringSink sink;
    nimbral_start(memory.run(), nimbral_source{RECORDS, strlen(RECORDS), nullptr, nullptr},
                  nimbral_sink{&sink, append}, 1);
    for (size_t at = 0; at < file.size(); at += piece)
      nimbral_feed(memory.run(), file.data() + at, std::min(piece, file.size() - at));
    nimbral_result result = nimbral_end(memory.run());
    EXPECT_EQ(titled(file), sink.bytes) << piece;
    EXPECT_EQ(5u, result.element_sets);
    EXPECT_EQ(4u, result.titled);
    EXPECT_FALSE(result.magnitudes_failed);
    EXPECT_FALSE(result.output_failed);
    nimbral_title titles[NIMBRAL_FIRST_TITLES];
    ASSERT_EQ(3u, nimbral_first_titles(memory.run(), titles));
    EXPECT_STREQ("00001", titles[0].number);
    EXPECT_EQ("ONE\n", std::string(titles[0].line, titles[0].length));
    EXPECT_STREQ("00003", titles[2].number);
    EXPECT_EQ("THREE\n", std::string(titles[2].line, titles[2].length));
  }
}

// A source that reads `bytes` a few at a time, and fails at `fail_at`.
struct ReadSource {
  std::string bytes;
  size_t fail_at;
  size_t at = 0;
};

long read_some(void *context, char *buffer, size_t size) {
  ReadSource *source = static_cast<ReadSource *>(context);
  if (source->at >= source->fail_at)
    return -1;
  size_t length =
      std::min({size, size_t{5}, source->bytes.size() - source->at, source->fail_at - source->at});
  memcpy(buffer, source->bytes.data() + source->at, length);
  source->at += length;
  return static_cast<long>(length);
}

// A source read by the caller's function: to its end, and failing after
// two records, whose titles are still given; a run that does not count
// counts nothing.
TEST(Library, AMagnitudeSourceThatReadsAndOneThatFails) {
  const std::string file = element_file();
  for (size_t fail_at : {SIZE_MAX, strlen("00001n ONE\n00002n TWO\n")}) {
    ReadSource source{RECORDS, fail_at};
    RunMemory memory;
    StringSink sink;
    nimbral_start(memory.run(), nimbral_source{nullptr, 0, &source, read_some},
                  nimbral_sink{&sink, append}, 0);
    nimbral_feed(memory.run(), file.data(), file.size());
    nimbral_result result = nimbral_end(memory.run());
    EXPECT_EQ(fail_at != SIZE_MAX, result.magnitudes_failed != 0);
    std::string expected = file;
    const char *const TITLES[] = {"ONE\n", "TWO\n", "THREE\n", "FOUR\n"};
    for (size_t title = 0; title < (fail_at == SIZE_MAX ? 4 : 2); title++)
      expected.replace(expected.find("OLD\n"), 4, TITLES[title]);
    EXPECT_EQ(expected, sink.bytes);
    EXPECT_EQ(0u, result.element_sets);
    nimbral_title titles[NIMBRAL_FIRST_TITLES];
    EXPECT_EQ(0u, nimbral_first_titles(memory.run(), titles));
  }
}

// A sink that fails is called no more, and the run says so.
TEST(Library, ASinkThatFails) {
  const std::string file = element_file();
  RunMemory memory;
  StringSink sink;
  sink.fail_from = 0;
  nimbral_start(memory.run(), nimbral_source{RECORDS, strlen(RECORDS), nullptr, nullptr},
                nimbral_sink{&sink, append}, 0);
  nimbral_feed(memory.run(), file.data(), file.size());
  nimbral_feed(memory.run(), file.data(), file.size());
  EXPECT_TRUE(nimbral_end(memory.run()).output_failed);
  EXPECT_EQ(1u, sink.calls);
  EXPECT_EQ("", sink.bytes);
}

// What the files call says, a line each.
void collect(void *context, const char *name, const char *what) {
  static_cast<std::vector<std::string> *>(context)->push_back(std::string(name) + what);
}

// A file of the test's own, in the directory it runs in.
std::string temporary_name(const char *leaf) {
  return std::string("library-test-") + leaf;
}

void write_file(const std::string &name, const std::string &bytes) {
  FILE *file = fopen(name.c_str(), "wb");
  ASSERT_NE(nullptr, file);
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
}

std::string read_file(const std::string &name) {
  std::string bytes;
  FILE *file = fopen(name.c_str(), "rb");
  if (file == nullptr)
    return "(none)";
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, file)) > 0;)
    bytes.append(buffer, got);
  fclose(file);
  return bytes;
}

// Files titled as the command line titles them, its words said through
// the callback, or to no one where there is none; a missing magnitude
// file named by default is the command's skyglint.mag.
TEST(Library, FilesAsTheCommandLineTitlesThem) {
  const std::string input = temporary_name("in.tle");
  const std::string magnitudes = temporary_name("in.mag");
  const std::string output = temporary_name("out.tle");
  write_file(input, element_file());
  write_file(magnitudes, RECORDS);
  std::vector<std::string> said;
  EXPECT_EQ(NIMBRAL_SUCCESS,
            nimbral_title_files(input.c_str(), output.c_str(), magnitudes.c_str(), collect, &said));
  EXPECT_EQ(titled(element_file()), read_file(output));
  EXPECT_TRUE(said.empty());

  EXPECT_EQ(NIMBRAL_FAILURE,
            nimbral_title_files(input.c_str(), input.c_str(), magnitudes.c_str(), collect, &said));
  EXPECT_EQ(NIMBRAL_FAILURE, nimbral_title_files(input.c_str(), output.c_str(),
                                                 "/nonexistent/skyglint.mag", nullptr, nullptr));
  const std::vector<std::string> expected = {input + " not opened: it is also an input file"};
  EXPECT_EQ(expected, said);
  EXPECT_EQ(element_file(), read_file(input));
  remove(output.c_str());
  // No magnitude file named: skyglint.mag in the working directory, which
  // holds none here (the tests run in the build's directory).
  if (fopen(NIMBRAL_DEFAULT_MAGNITUDES, "rb") == nullptr) {
    EXPECT_EQ(NIMBRAL_FAILURE,
              nimbral_title_files(input.c_str(), output.c_str(), nullptr, collect, &said));
    EXPECT_EQ(std::string(NIMBRAL_DEFAULT_MAGNITUDES) + " not opened", said.back());
    EXPECT_EQ("(none)", read_file(output));
  }
  remove(input.c_str());
  remove(magnitudes.c_str());
}

}  // namespace
