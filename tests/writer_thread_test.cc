#include "writer_thread.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>
#if defined(__linux__)
#include <sched.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "file_holding.h"

namespace {

// A file just under the size that pays never gets a thread: it would be
// read and written before the thread had started.
TEST(WriteBehindPays, NotForASmallFile) {
  FILE *file = file_holding(std::string(static_cast<size_t>(WRITE_BEHIND_MIN_SIZE) - 1, 'x'));
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(write_behind_pays(file));
  (void)fclose(file);
}

// A large file gets one where this process may run on two processors, and
// not where it is held to one, as `taskset -c 0` holds it.
TEST(WriteBehindPays, ForALargeFileOnlyOnMoreThanOneProcessor) {
#if defined(__linux__)
  cpu_set_t original;
  ASSERT_EQ(0, sched_getaffinity(0, sizeof original, &original));
  cpu_set_t one, two;
  CPU_ZERO(&one);
  CPU_ZERO(&two);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; cpu++)
    if (CPU_ISSET(cpu, &original)) {
      if (taken == 0)
        CPU_SET(cpu, &one);
      CPU_SET(cpu, &two);
      taken++;
    }
  FILE *file = file_holding(std::string(static_cast<size_t>(WRITE_BEHIND_MIN_SIZE), 'x'));
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(0, sched_setaffinity(0, sizeof one, &one));
  EXPECT_FALSE(write_behind_pays(file));
  bool two_processors = CPU_COUNT(&two) == 2;
  if (two_processors) {
    ASSERT_EQ(0, sched_setaffinity(0, sizeof two, &two));
    EXPECT_TRUE(write_behind_pays(file));
  }
  ASSERT_EQ(0, sched_setaffinity(0, sizeof original, &original));
  (void)fclose(file);
  if (!two_processors)
    GTEST_SKIP() << "this process may run on one processor only";
#else
  GTEST_SKIP() << "holding a process to one processor is tried on Linux only";
#endif
}

// The writer in memory of any bytes, as a caller's malloc gives it: its
// counts, mutex and condition variables are set up by the start.
WriteBehind *writer_in_used_memory() {
  static WriteBehind writer;
  memset(&writer, 0xA5, offsetof(WriteBehind, jobs));
  return &writer;
}

// Hands `count` jobs to the writer as the gather does: each an arena
// filled with a byte of its own and a piece that lies elsewhere, the
// arena handed back for the next. Returns what they should write.
std::string hand_jobs(OutputSink sink, size_t count) {
  static char first_arena[OUTPUT_ARENA_SIZE];
  static const char elsewhere[] = "-elsewhere-";
  std::string expected;
  char *arena = first_arena;
  for (size_t job = 0; job < count; job++) {
    // Jobs of an arena each, enough for the arenas to go round three
    // times, then jobs of pieces alone, enough to fill the queue twice.
    bool with_arena = job < 3 * WRITE_BEHIND_ARENAS;
    size_t length = 1000 + job;
    memset(arena, 'a' + static_cast<int>(job % 26), length);
    OutputPiece pieces[2] = {{arena, length}, {elsewhere, sizeof elsewhere - 1}};
    EXPECT_TRUE(sink.write(sink.context, with_arena ? pieces : pieces + 1, with_arena ? 2 : 1));
    if (with_arena) {
      arena = sink.next_arena(sink.context, arena);
      EXPECT_NE(arena, pieces[0].bytes);
      expected.append(length, 'a' + static_cast<char>(job % 26));
    }
    expected += elsewhere;
  }
  return expected;
}

const size_t MANY_JOBS = 2 * WRITE_BEHIND_JOBS + 3 * WRITE_BEHIND_ARENAS;

TEST(WriteBehind, WritesEveryJobInOrder) {
  WriteBehind *writer = writer_in_used_memory();
  FILE *output = tmpfile();
  ASSERT_NE(output, nullptr);
  if (!start_write_behind(writer, output))
    GTEST_SKIP() << "this build writes in turn: it has no threads";
  std::string expected = hand_jobs(write_behind_sink(writer), MANY_JOBS);
  EXPECT_EQ(MANY_JOBS, jobs_handed(writer));
  EXPECT_TRUE(stop_write_behind(writer));
  EXPECT_EQ(expected, written_to(output));
  (void)fclose(output);
}

#if defined(__GLIBC__)
// An output that is slow to take what is written: `pause` before each
// write.
struct SlowOutput {
  std::chrono::microseconds pause;
  std::string written = {};
  std::thread::id test_thread = std::this_thread::get_id();
  bool written_elsewhere = true;
};

ssize_t write_slowly(void *cookie, const char *bytes, size_t size) {
  SlowOutput *output = static_cast<SlowOutput *>(cookie);
  output->written_elsewhere =
      output->written_elsewhere && std::this_thread::get_id() != output->test_thread;
  std::this_thread::sleep_for(output->pause);
  output->written.append(bytes, size);
  return static_cast<ssize_t>(size);
}

FILE *slow_file(SlowOutput *output) {
  FILE *file = fopencookie(output, "wb", {nullptr, write_slowly, nullptr, nullptr});
  (void)setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

// The writer is slow, so that the loop waits for its place in the queue
// and for arenas; an arena lent again before its bytes were written would
// show as bytes of a later job.
TEST(WriteBehind, ASlowWriterGetsEveryByteOnceOnAThreadOfItsOwn) {
  WriteBehind *writer = writer_in_used_memory();
  SlowOutput slow{std::chrono::microseconds(200)};
  FILE *output = slow_file(&slow);
  ASSERT_TRUE(start_write_behind(writer, output));
  std::string expected = hand_jobs(write_behind_sink(writer), MANY_JOBS);
  EXPECT_TRUE(stop_write_behind(writer));
  EXPECT_EQ(expected, slow.written);
  EXPECT_TRUE(slow.written_elsewhere);
  (void)fclose(output);
}

// Waiting for a count of jobs returns once they are written, not before.
TEST(WriteBehind, WaitingForJobsReturnsOnceTheyAreWritten) {
  WriteBehind *writer = writer_in_used_memory();
  SlowOutput slow{std::chrono::microseconds(2000)};
  FILE *output = slow_file(&slow);
  ASSERT_TRUE(start_write_behind(writer, output));
  std::string expected = hand_jobs(write_behind_sink(writer), 6);
  wait_written(writer, jobs_handed(writer));
  EXPECT_EQ(expected, slow.written);
  EXPECT_TRUE(stop_write_behind(writer));
  (void)fclose(output);
}

// Once a write fails, the sink says so at the next write it is given and
// hands on nothing more, and the stop says the output is not whole. (That
// nothing after the failure is even tried, the end-to-end tests show with
// a write that fails once.)
TEST(WriteBehind, AFailedWriteFailsTheSinkAndTheStop) {
  WriteBehind *writer = writer_in_used_memory();
  FILE *file = tmpfile();
  ASSERT_NE(file, nullptr);
  // Open for reading only: every write to it fails.
  FILE *output = freopen(nullptr, "rb", file);
  ASSERT_NE(output, nullptr);
  if (!start_write_behind(writer, output))
    GTEST_SKIP() << "this build writes in turn: it has no threads";
  OutputSink sink = write_behind_sink(writer);
  const OutputPiece piece{"job\n", 4};
  EXPECT_TRUE(sink.write(sink.context, &piece, 1));
  wait_written(writer, jobs_handed(writer));
  EXPECT_FALSE(sink.write(sink.context, &piece, 1));
  EXPECT_EQ(1u, jobs_handed(writer));
  EXPECT_FALSE(stop_write_behind(writer));
  (void)fclose(output);
}

#endif

#if defined(__linux__)
// Jobs queued behind a write that blocks, on a full pipe, end with it when
// the pipe's reader goes away: failed, not written, and nothing hangs.
TEST(WriteBehind, AReaderThatGoesWhileJobsWaitEndsThemAllWithoutHanging) {
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  void (*old_handler)(int) = signal(SIGPIPE, SIG_IGN);
  FILE *output = fdopen(ends[1], "wb");
  ASSERT_NE(output, nullptr);
  WriteBehind *writer = writer_in_used_memory();
  ASSERT_TRUE(start_write_behind(writer, output));
  OutputSink sink = write_behind_sink(writer);
  // More than a pipe holds, so that the first write blocks.
  static const std::string first(4 << 20, 'x');
  const OutputPiece pieces[2] = {{first.data(), first.size()}, {"later\n", 6}};
  EXPECT_TRUE(sink.write(sink.context, &pieces[0], 1));
  EXPECT_TRUE(sink.write(sink.context, &pieces[1], 1));
  EXPECT_TRUE(sink.write(sink.context, &pieces[1], 1));
  (void)close(ends[0]);
  EXPECT_FALSE(stop_write_behind(writer));
  EXPECT_EQ(3u, jobs_handed(writer));
  (void)fclose(output);
  (void)signal(SIGPIPE, old_handler);
}
#endif

}  // namespace
