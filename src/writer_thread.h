// The thread that writes the output behind the line loop, so that the
// kernel's copy out of the program runs on one processor while the copy in
// and the loop run on the other: POSIX threads (writer_thread_pthread.cc;
// MinGW-w64's winpthreads on Windows), or, in builds without threads,
// nothing (writer_thread_none.cc), chosen by CMake. The stream merge
// (stream_merge.cc) runs it; the command line asks whether it pays.
//
// The loop hands over gathered pieces through the sink (output_gather.h):
// each flush is one job of the queue, written in order. Whatever a job's
// pieces point into stays the writer's until that job is written: the
// arena it was gathered in, which the writer lends back in turn, and the
// input block, which the caller reads into again only after
// wait_written(writer, the count handed when the block was done).

#ifndef NIMBRAL_WRITER_THREAD_H_
#define NIMBRAL_WRITER_THREAD_H_

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "output_gather.h"

// A smaller input is read and written before a thread would have started.
const long long WRITE_BEHIND_MIN_SIZE = 4 << 20;
// Jobs queued at most: more than the flushes of the blocks in flight.
const size_t WRITE_BEHIND_JOBS = 64;
// Arenas lent in turn: a block of titles fills four, and the loop may be
// several blocks ahead of the writer.
const size_t WRITE_BEHIND_ARENAS = 16;

// One flush of the loop's, to be written.
struct WriteJob {
  size_t count;
  OutputPiece pieces[MAX_OUTPUT_PIECES];
};

// What the writer shares with the loop: two counts under one mutex, jobs
// handed over (the loop's) and jobs written (the writer's); each side
// waits on its condition variable for the other's count to move.
struct WriteBehind {
  // Set before the thread starts.
  FILE *output;
  pthread_t thread;
  pthread_mutex_t mutex;
  pthread_cond_t handed_moved;
  pthread_cond_t written_moved;
  // Guarded by the mutex. Once a write fails, later jobs are counted as
  // written without being written: nothing goes out after a hole.
  uint64_t handed_count;
  uint64_t written_count;
  bool ending;
  bool failed;
  // The loop's own: the job count after which each arena is free again,
  // and the next one lent.
  uint64_t arena_free_after[WRITE_BEHIND_ARENAS];
  size_t next_arena;
  WriteJob jobs[WRITE_BEHIND_JOBS];
  char arenas[WRITE_BEHIND_ARENAS][OUTPUT_ARENA_SIZE];
};

// Whether writing behind on a thread of its own pays: this process may run
// on more than one processor, and the input is a pipe or a regular file of
// WRITE_BEHIND_MIN_SIZE or more. Always false without threads.
bool write_behind_pays(FILE *input);

// Starts a thread that writes to `output` the jobs handed to the sink
// write_behind_sink gives. Returns false, having started nothing, where
// the build has no threads or a thread cannot be started.
bool start_write_behind(WriteBehind *writer, FILE *output);

// The sink that hands the gathered output to the writer. Its write fails
// once a write has failed.
OutputSink write_behind_sink(WriteBehind *writer);

// How many jobs have been handed to the writer so far.
uint64_t jobs_handed(const WriteBehind *writer);

// Waits until the first `count` jobs handed have been written.
void wait_written(WriteBehind *writer, uint64_t count);

// Waits until every job handed has been written, and for the writer to
// end. Returns whether every write succeeded.
bool stop_write_behind(WriteBehind *writer);

#endif  // NIMBRAL_WRITER_THREAD_H_
