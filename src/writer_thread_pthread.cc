// Writing behind on a POSIX thread: Linux's, and MinGW-w64's winpthreads on
// Windows. Not the standard library's thread, which loads the C++ runtime
// library into every run (half a millisecond, a third of a small
// catalogue's run) and reports a failure to start only by throwing.

#include "writer_thread.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "files.h"

// The writer: writes each job as it is handed over, in order, until the
// loop ends and every job is written.
static void *write_jobs(void *shared) {
  WriteBehind *writer = static_cast<WriteBehind *>(shared);
  for (uint64_t index = 0;; index++) {
    (void)pthread_mutex_lock(&writer->mutex);
    while (writer->handed_count == index && !writer->ending)
      (void)pthread_cond_wait(&writer->handed_moved, &writer->mutex);
    bool done = writer->handed_count == index;
    bool failed = writer->failed;
    (void)pthread_mutex_unlock(&writer->mutex);
    if (done)
      return nullptr;
    const WriteJob &job = writer->jobs[index % WRITE_BEHIND_JOBS];
    bool written = failed || write_pieces(writer->output, job.pieces, job.count);
    (void)pthread_mutex_lock(&writer->mutex);
    writer->failed = writer->failed || !written;
    writer->written_count = index + 1;
    (void)pthread_cond_signal(&writer->written_moved);
    (void)pthread_mutex_unlock(&writer->mutex);
  }
}

// How many processors this process may run on: those of its affinity
// mask where the system has one (taskset -c 0 gives one), else those
// online.
static long processors_available() {
#if defined(__linux__)
  cpu_set_t processors;
  if (sched_getaffinity(0, sizeof processors, &processors) == 0)  // GCOVR_EXCL_BR_LINE
    return CPU_COUNT(&processors);
  return 1;  // GCOVR_EXCL_LINE: a process's own mask is always there
#elif defined(_WIN32)
  return pthread_num_processors_np();  // winpthreads: the process's affinity mask
#else
  return sysconf(_SC_NPROCESSORS_ONLN);
#endif
}

bool write_behind_pays(FILE *input) {
  return processors_available() > 1 && is_pipe_or_file_of_at_least(input, WRITE_BEHIND_MIN_SIZE);
}

bool start_write_behind(WriteBehind *writer, FILE *output) {
  writer->output = output;
  writer->handed_count = 0;
  writer->written_count = 0;
  writer->ending = false;
  writer->failed = false;
  for (uint64_t &free_after : writer->arena_free_after)
    free_after = 0;
  writer->next_arena = 0;
  (void)pthread_mutex_init(&writer->mutex, nullptr);
  (void)pthread_cond_init(&writer->handed_moved, nullptr);
  (void)pthread_cond_init(&writer->written_moved, nullptr);
  // A thread fails to start only for want of memory or of threads.
  if (pthread_create(&writer->thread, nullptr, write_jobs, writer) == 0)  // GCOVR_EXCL_BR_LINE
    return true;
  (void)pthread_cond_destroy(&writer->written_moved);  // GCOVR_EXCL_LINE
  (void)pthread_cond_destroy(&writer->handed_moved);   // GCOVR_EXCL_LINE
  (void)pthread_mutex_destroy(&writer->mutex);         // GCOVR_EXCL_LINE
  return false;                                        // GCOVR_EXCL_LINE
}

uint64_t jobs_handed(const WriteBehind *writer) {
  // Only the loop moves the count, so the loop reads it without the lock.
  return writer->handed_count;
}

void wait_written(WriteBehind *writer, uint64_t count) {
  (void)pthread_mutex_lock(&writer->mutex);
  while (writer->written_count < count)
    (void)pthread_cond_wait(&writer->written_moved, &writer->mutex);
  (void)pthread_mutex_unlock(&writer->mutex);
}

// Hands the pieces over as the next job, once its place in the queue is
// free. Fails, handing nothing, once a write has failed.
static bool hand_over(void *context, const OutputPiece *pieces, size_t count) {
  WriteBehind *writer = static_cast<WriteBehind *>(context);
  uint64_t index = writer->handed_count;
  (void)pthread_mutex_lock(&writer->mutex);
  while (index - writer->written_count >= WRITE_BEHIND_JOBS)
    (void)pthread_cond_wait(&writer->written_moved, &writer->mutex);
  bool failed = writer->failed;
  (void)pthread_mutex_unlock(&writer->mutex);
  if (failed)
    return false;
  WriteJob *job = &writer->jobs[index % WRITE_BEHIND_JOBS];
  job->count = count;
  for (size_t piece = 0; piece < count; piece++)
    job->pieces[piece] = pieces[piece];
  (void)pthread_mutex_lock(&writer->mutex);
  writer->handed_count = index + 1;
  (void)pthread_cond_signal(&writer->handed_moved);
  (void)pthread_mutex_unlock(&writer->mutex);
  return true;
}

// Takes the arena just handed over until its job is written, and lends the
// next in turn once the job that last held it is written. The gather's own
// arena, handed over first, is never lent again.
static char *lend_next_arena(void *context, const char *full) {
  WriteBehind *writer = static_cast<WriteBehind *>(context);
  for (size_t index = 0; index < WRITE_BEHIND_ARENAS; index++)
    if (writer->arenas[index] == full)
      writer->arena_free_after[index] = writer->handed_count;
  size_t next = writer->next_arena;
  writer->next_arena = (next + 1) % WRITE_BEHIND_ARENAS;
  wait_written(writer, writer->arena_free_after[next]);
  return writer->arenas[next];
}

OutputSink write_behind_sink(WriteBehind *writer) {
  return OutputSink{writer, hand_over, lend_next_arena};
}

bool stop_write_behind(WriteBehind *writer) {
  (void)pthread_mutex_lock(&writer->mutex);
  writer->ending = true;
  (void)pthread_cond_signal(&writer->handed_moved);
  (void)pthread_mutex_unlock(&writer->mutex);
  (void)pthread_join(writer->thread, nullptr);
  bool written = !writer->failed;
  (void)pthread_cond_destroy(&writer->written_moved);
  (void)pthread_cond_destroy(&writer->handed_moved);
  (void)pthread_mutex_destroy(&writer->mutex);
  return written;
}
