// Preloaded by the end-to-end tests to make the system fail as it seldom
// does, so that a test can see what the tool makes of it:
//
//   NIMBRAL_FAIL_CLOSE=PATH   fclose reports failure for the stream of that
//                             file (an absolute, resolved path), after
//                             closing it
//   NIMBRAL_SHORT_WRITES=N    writev takes at most N bytes a call, as a pipe
//                             or a signal may make it
//   NIMBRAL_INTERRUPTED_WRITES=1  every other writev is interrupted by a
//                             signal before it writes anything (EINTR)
//   NIMBRAL_SLOW_WRITES=US    every writev waits that many microseconds
//                             first, so that reading runs ahead of writing
//   NIMBRAL_FAIL_READ=PATH and NIMBRAL_FAIL_READ_AFTER=N
//                             fread of the stream of that file delivers N
//                             bytes in all, then fails with a read error
//   NIMBRAL_NO_THREADS=1      pthread_create fails, as where the process may
//                             start no more threads
//   NIMBRAL_FAIL_WRITE_AFTER=N  writev takes N bytes in all, then fails once
//                             with EIO (or, with NIMBRAL_FAIL_WRITE_AS_ZERO=1,
//                             returns 0), and later calls write as usual: a
//                             tool that wrote on after a failure would show

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

// Whether the stream is open on the file that the variable names.
static bool is_target(FILE *stream, const char *variable) {
  const char *target = getenv(variable);
  if (target == nullptr)
    return false;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(stream));
  char path[PATH_MAX];
  ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0)
    return false;
  path[length] = '\0';
  return strcmp(path, target) == 0;
}

extern "C" int fclose(FILE *stream) {
  using Fclose = int (*)(FILE *);
  static Fclose real_fclose = reinterpret_cast<Fclose>(dlsym(RTLD_NEXT, "fclose"));
  bool fail = is_target(stream, "NIMBRAL_FAIL_CLOSE");
  int result = real_fclose(stream);
  return fail ? EOF : result;
}

using Fread = size_t (*)(void *, size_t, size_t, FILE *);

// A read of the input that stops where the test says reads fail: the
// bytes before that place, then the stream's error indicator set, as a
// failing device leaves it. Only one thread reads the input.
static size_t read_until_failure(void *buffer, size_t size, size_t count, FILE *stream,
                                 Fread real_fread) {
  if (size != 1 || !is_target(stream, "NIMBRAL_FAIL_READ"))
    return real_fread(buffer, size, count, stream);
  static size_t delivered = 0;
  size_t limit = strtoul(getenv("NIMBRAL_FAIL_READ_AFTER"), nullptr, 10);
  size_t wanted = count < limit - delivered ? count : limit - delivered;
  size_t got = real_fread(buffer, 1, wanted, stream);
  delivered += got;
  if (got == wanted && wanted < count)
    stream->_flags |= _IO_ERR_SEEN;
  return got;
}

extern "C" size_t fread(void *buffer, size_t size, size_t count, FILE *stream) {
  static Fread real_fread = reinterpret_cast<Fread>(dlsym(RTLD_NEXT, "fread"));
  return read_until_failure(buffer, size, count, stream, real_fread);
}

// What fread becomes where the compiler knows the buffer's size.
extern "C" size_t __fread_chk(void *buffer, size_t, size_t size, size_t count, FILE *stream) {
  static Fread real_fread = reinterpret_cast<Fread>(dlsym(RTLD_NEXT, "fread"));
  return read_until_failure(buffer, size, count, stream, real_fread);
}

using Writev = ssize_t (*)(int, const struct iovec *, int);

// The first vectors, the last of them cut, up to `limit` bytes.
static int vectors_up_to(const struct iovec *vectors, int count, size_t limit,
                         struct iovec *taken) {
  int taken_count = 0;
  for (int index = 0; index < count && index < IOV_MAX && limit > 0; index++) {
    taken[taken_count] = vectors[index];
    if (taken[taken_count].iov_len > limit)
      taken[taken_count].iov_len = limit;
    limit -= taken[taken_count++].iov_len;
  }
  return taken_count;
}

// Writes up to `fail_after` bytes in all; the call that would pass it
// writes what fits, and the next fails, once.
static ssize_t write_then_fail_once(int fd, const struct iovec *vectors, int count,
                                    size_t fail_after, Writev real_writev) {
  static size_t written = 0;
  static bool failed = false;
  if (failed || count <= 0)
    return real_writev(fd, vectors, count);
  if (written == fail_after) {
    failed = true;
    if (getenv("NIMBRAL_FAIL_WRITE_AS_ZERO") != nullptr)
      return 0;
    errno = EIO;
    return -1;
  }
  struct iovec taken[IOV_MAX];
  int taken_count = vectors_up_to(vectors, count, fail_after - written, taken);
  ssize_t result = real_writev(fd, taken, taken_count);
  if (result > 0)
    written += static_cast<size_t>(result);
  return result;
}

extern "C" ssize_t writev(int fd, const struct iovec *vectors, int count) {
  static Writev real_writev = reinterpret_cast<Writev>(dlsym(RTLD_NEXT, "writev"));
  const char *slow = getenv("NIMBRAL_SLOW_WRITES");
  if (slow != nullptr)
    usleep(static_cast<useconds_t>(strtoul(slow, nullptr, 10)));
  static bool interrupt = false;
  if (getenv("NIMBRAL_INTERRUPTED_WRITES") != nullptr && (interrupt = !interrupt)) {
    errno = EINTR;
    return -1;
  }
  const char *fail_text = getenv("NIMBRAL_FAIL_WRITE_AFTER");
  if (fail_text != nullptr)
    return write_then_fail_once(fd, vectors, count, strtoul(fail_text, nullptr, 10), real_writev);
  const char *limit_text = getenv("NIMBRAL_SHORT_WRITES");
  if (limit_text == nullptr || count <= 0)
    return real_writev(fd, vectors, count);
  struct iovec taken[IOV_MAX];
  int taken_count = vectors_up_to(vectors, count, strtoul(limit_text, nullptr, 10), taken);
  return real_writev(fd, taken, taken_count);
}

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attributes,
                              void *(*start)(void *), void *argument) {
  using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
  static Create real_create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (getenv("NIMBRAL_NO_THREADS") != nullptr)
    return EAGAIN;
  return real_create(thread, attributes, start, argument);
}
