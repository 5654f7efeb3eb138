#include "reader_thread.h"

#include <stdio.h>
#if defined(__linux__)
#include <sched.h>
#endif

#include <string>

#include <gtest/gtest.h>

#include "file_holding.h"

namespace {

// A file just under the size that pays never gets a thread: it would be
// read before the thread had started.
TEST(ReadAheadPays, NotForASmallFile) {
  FILE *file = file_holding(std::string(static_cast<size_t>(READ_AHEAD_MIN_SIZE) - 1, 'x'));
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(read_ahead_pays(file));
  (void)fclose(file);
}

// A large file gets one where this process may run on two processors, and
// not where it is held to one, as `taskset -c 0` holds it.
TEST(ReadAheadPays, ForALargeFileOnlyOnMoreThanOneProcessor) {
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
  FILE *file = file_holding(std::string(static_cast<size_t>(READ_AHEAD_MIN_SIZE), 'x'));
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(0, sched_setaffinity(0, sizeof one, &one));
  EXPECT_FALSE(read_ahead_pays(file));
  bool two_processors = CPU_COUNT(&two) == 2;
  if (two_processors) {
    ASSERT_EQ(0, sched_setaffinity(0, sizeof two, &two));
    EXPECT_TRUE(read_ahead_pays(file));
  }
  ASSERT_EQ(0, sched_setaffinity(0, sizeof original, &original));
  (void)fclose(file);
  if (!two_processors)
    GTEST_SKIP() << "this process may run on one processor only";
#else
  GTEST_SKIP() << "holding a process to one processor is tried on Linux only";
#endif
}

}  // namespace
