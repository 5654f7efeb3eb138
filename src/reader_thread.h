// The thread that reads the element file ahead while the line loop works
// on the block before: POSIX threads (reader_thread_pthread.cc; MinGW-w64's
// winpthreads on Windows), or, in builds without threads, nothing
// (reader_thread_none.cc), chosen by CMake. The stream feeder
// (stream_merge.cc) runs it; the command line asks whether it pays.

#ifndef NIMBRAL_READER_THREAD_H_
#define NIMBRAL_READER_THREAD_H_

#include <pthread.h>
#include <stddef.h>
#include <stdio.h>

// A smaller input is read before a thread would have started.
const long long READ_AHEAD_MIN_SIZE = 4 << 20;
const size_t MAX_READ_AHEAD_BUFFERS = 8;

// What the reader shares with the loop: two counts under one mutex,
// buffers read (the reader's) and buffers given back (the loop's); each
// side waits on the condition variable for the other's count to move.
struct ReadAhead {
  // Set before the thread starts.
  FILE *input;
  char *const *buffers;
  size_t count;
  size_t read_size;
  pthread_t thread;
  pthread_mutex_t mutex;
  pthread_cond_t moved;
  // Guarded by the mutex.
  size_t read_count;
  size_t given_back_count;
  size_t lengths[MAX_READ_AHEAD_BUFFERS];
  // The loop's own.
  size_t taken_count;
};

// Whether reading `input` ahead on a thread of its own pays: this process
// may run on more than one processor, and the input is a pipe or a
// regular file of READ_AHEAD_MIN_SIZE or more. Always false without
// threads.
bool read_ahead_pays(FILE *input);

// Starts a thread that reads `input` into the `count` buffers at `buffers`
// (at most MAX_READ_AHEAD_BUFFERS) in turn, `read_size` bytes a read,
// until a read comes short: the end of the input or a read error, left on
// the stream's error indicator. It reads into a buffer only while that
// buffer is its own: at first all of them, later those given back. Returns
// false, having read nothing, where the build has no threads or a thread
// cannot be started.
bool start_read_ahead(ReadAhead *reader, FILE *input, char *const *buffers, size_t count,
                      size_t read_size);

// Waits until the next buffer in turn has been read and returns how many
// bytes it holds. Never called again after a short read.
size_t take_read_ahead(ReadAhead *reader);

// Gives the oldest buffer taken and not given back to the reader again.
void give_back_read_ahead(ReadAhead *reader);

// Waits for the reader to end, as it does after a short read. Called once
// the buffer of that read has been taken.
void stop_read_ahead(ReadAhead *reader);

#endif  // NIMBRAL_READER_THREAD_H_
