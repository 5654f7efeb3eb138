// Reading ahead on a POSIX thread: Linux's, and MinGW-w64's winpthreads on
// Windows. Not the standard library's thread, which loads the C++ runtime
// library into every run (half a millisecond, a third of a small
// catalogue's run) and reports a failure to start only by throwing.

#include "reader_thread.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "files.h"

// Whether the reader may read the buffer of read number `index`: the loop
// has given back the one that read before it.
static bool buffer_free(const ReadAhead *reader, size_t index) {
  return index - reader->given_back_count < reader->count;
}

// The reader: reads into each buffer as it becomes its own, until a read
// comes short.
static void *read_buffers(void *shared) {
  ReadAhead *reader = static_cast<ReadAhead *>(shared);
  for (size_t index = 0;; index++) {
    (void)pthread_mutex_lock(&reader->mutex);
    while (!buffer_free(reader, index))
      (void)pthread_cond_wait(&reader->moved, &reader->mutex);
    (void)pthread_mutex_unlock(&reader->mutex);
    size_t got = fread(reader->buffers[index % reader->count], 1, reader->read_size, reader->input);
    (void)pthread_mutex_lock(&reader->mutex);
    reader->lengths[index % MAX_READ_AHEAD_BUFFERS] = got;
    reader->read_count = index + 1;
    (void)pthread_cond_signal(&reader->moved);
    (void)pthread_mutex_unlock(&reader->mutex);
    if (got < reader->read_size)
      return nullptr;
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

bool read_ahead_pays(FILE *input) {
  return processors_available() > 1 && is_pipe_or_file_of_at_least(input, READ_AHEAD_MIN_SIZE);
}

bool start_read_ahead(ReadAhead *reader, FILE *input, char *const *buffers, size_t count,
                      size_t read_size) {
  reader->input = input;
  reader->buffers = buffers;
  reader->count = count;
  reader->read_size = read_size;
  reader->read_count = 0;
  reader->given_back_count = 0;
  reader->taken_count = 0;
  (void)pthread_mutex_init(&reader->mutex, nullptr);
  (void)pthread_cond_init(&reader->moved, nullptr);
  // A thread fails to start only for want of memory or of threads.
  if (pthread_create(&reader->thread, nullptr, read_buffers, reader) == 0)  // GCOVR_EXCL_BR_LINE
    return true;
  (void)pthread_cond_destroy(&reader->moved);   // GCOVR_EXCL_LINE
  (void)pthread_mutex_destroy(&reader->mutex);  // GCOVR_EXCL_LINE
  return false;                                 // GCOVR_EXCL_LINE
}

size_t take_read_ahead(ReadAhead *reader) {
  (void)pthread_mutex_lock(&reader->mutex);
  while (reader->read_count == reader->taken_count)
    (void)pthread_cond_wait(&reader->moved, &reader->mutex);
  size_t length = reader->lengths[reader->taken_count++ % MAX_READ_AHEAD_BUFFERS];
  (void)pthread_mutex_unlock(&reader->mutex);
  return length;
}

void give_back_read_ahead(ReadAhead *reader) {
  (void)pthread_mutex_lock(&reader->mutex);
  reader->given_back_count++;
  (void)pthread_cond_signal(&reader->moved);
  (void)pthread_mutex_unlock(&reader->mutex);
}

void stop_read_ahead(ReadAhead *reader) {
  (void)pthread_join(reader->thread, nullptr);
  (void)pthread_cond_destroy(&reader->moved);
  (void)pthread_mutex_destroy(&reader->mutex);
}
