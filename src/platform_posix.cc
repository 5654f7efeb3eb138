// Opening files on POSIX systems (Linux, the BSDs, macOS).

#include "platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// New files get the permissions fopen would give them, less the umask.
const mode_t NEW_FILE_MODE = 0666;

FILE *open_input_file(const char *name) {
  FILE *stream = fopen(name, "rb");
  struct stat status;
  if (stream != nullptr && fstat(fileno(stream), &status) == 0 && !S_ISDIR(status.st_mode))
    return stream;
  if (stream != nullptr)
    (void)fclose(stream);
  return nullptr;
}

// Whether an open stream is the file `status` describes.
static bool is_same_file(FILE *stream, const struct stat &status) {
  struct stat stream_status;
  return fstat(fileno(stream), &stream_status) == 0 && stream_status.st_dev == status.st_dev &&
         stream_status.st_ino == status.st_ino;
}

OutputOpening open_output_file(const char *name, FILE *input, FILE *magnitude,
                               FILE **output) {
  int fd = open(name, O_WRONLY | O_CREAT, NEW_FILE_MODE);
  if (fd < 0)
    return OUTPUT_NOT_OPENED;
  struct stat status;
  if (fstat(fd, &status) != 0) {
    (void)close(fd);
    return OUTPUT_NOT_OPENED;
  }
  if (S_ISREG(status.st_mode)) {
    if (is_same_file(input, status) || is_same_file(magnitude, status)) {
      (void)close(fd);
      return OUTPUT_IS_INPUT;
    }
    if (ftruncate(fd, 0) != 0) {
      (void)close(fd);
      return OUTPUT_NOT_OPENED;
    }
  }
  *output = fdopen(fd, "wb");
  if (*output == nullptr) {
    (void)close(fd);
    return OUTPUT_NOT_OPENED;
  }
  return OUTPUT_OPENED;
}
