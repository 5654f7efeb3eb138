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

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

// Whether the stream is open on the file that the test named.
static bool is_target(FILE *stream) {
  const char *target = getenv("NIMBRAL_FAIL_CLOSE");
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
  bool fail = is_target(stream);
  int result = real_fclose(stream);
  return fail ? EOF : result;
}

extern "C" ssize_t writev(int fd, const struct iovec *vectors, int count) {
  using Writev = ssize_t (*)(int, const struct iovec *, int);
  static Writev real_writev = reinterpret_cast<Writev>(dlsym(RTLD_NEXT, "writev"));
  static bool interrupt = false;
  if (getenv("NIMBRAL_INTERRUPTED_WRITES") != nullptr && (interrupt = !interrupt)) {
    errno = EINTR;
    return -1;
  }
  const char *limit_text = getenv("NIMBRAL_SHORT_WRITES");
  if (limit_text == nullptr || count <= 0)
    return real_writev(fd, vectors, count);
  // The first vectors, the last of them cut, up to the limit.
  size_t limit = strtoul(limit_text, nullptr, 10);
  struct iovec taken[IOV_MAX];
  int taken_count = 0;
  for (int index = 0; index < count && index < IOV_MAX && limit > 0; index++) {
    taken[taken_count] = vectors[index];
    if (taken[taken_count].iov_len > limit)
      taken[taken_count].iov_len = limit;
    limit -= taken[taken_count++].iov_len;
  }
  return real_writev(fd, taken, taken_count);
}
