// The thread that reads the element file ahead while the line loop works
// on the block before: POSIX threads (reader_thread.cc; MinGW-w64's
// winpthreads on Windows), or, in builds without threads, nothing
// (reader_no_thread.cc), chosen by CMake. input_blocks.cc is its one user.

#ifndef NIMBRAL_READER_THREAD_H_
#define NIMBRAL_READER_THREAD_H_

#include <stddef.h>
#include <stdio.h>

// A smaller input is read before a thread would have started.
const long long READ_AHEAD_MIN_SIZE = 4 << 20;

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
const size_t MAX_READ_AHEAD_BUFFERS = 8;
bool start_read_ahead(FILE *input, char *const *buffers, size_t count, size_t read_size);

// Waits until the next buffer in turn has been read and returns how many
// bytes it holds. Never called again after a short read.
size_t take_read_ahead();

// Gives the oldest buffer taken and not given back to the reader again.
void give_back_read_ahead();

// Waits for the reader to end, as it does after a short read. Called once
// the buffer of that read has been taken.
void stop_read_ahead();

#endif  // NIMBRAL_READER_THREAD_H_
