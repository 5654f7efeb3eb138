// The files on POSIX systems (Linux, the BSDs, macOS): opening them,
// writing gathered output with writev, and what kind of file the input is.
//
// fstat on an open descriptor and ftruncate on a regular file just opened
// for writing fail only when the system itself fails; no test can make
// them, so their error paths are marked for the coverage report.

#include "files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

// New files get the permissions fopen would give them, less the umask.
const mode_t NEW_FILE_MODE = 0666;

// Whether an open stream is a directory; one that cannot be looked at is
// taken for one, as it cannot be read either.
static bool is_directory(FILE *stream) {
  struct stat status;
  return fstat(fileno(stream), &status) != 0 || S_ISDIR(status.st_mode);  // GCOVR_EXCL_BR_LINE
}

FILE *open_input_file(const char *name) {
  FILE *stream = fopen(name, "rb");
  if (stream == nullptr || !is_directory(stream))
    return stream;
  (void)fclose(stream);
  return nullptr;
}

bool is_pipe_or_file_of_at_least(FILE *input, long long min_size) {
  struct stat status;
  if (fstat(fileno(input), &status) != 0)  // GCOVR_EXCL_BR_LINE: an open stream's
    return false;                          // GCOVR_EXCL_LINE
  return S_ISFIFO(status.st_mode) || (S_ISREG(status.st_mode) && status.st_size >= min_size);
}

// Whether an open stream is the file `status` describes.
static bool is_same_file(FILE *stream, const struct stat &status) {
  struct stat stream_status;
  if (fstat(fileno(stream), &stream_status) != 0)  // GCOVR_EXCL_BR_LINE
    return false;                                  // GCOVR_EXCL_LINE
  return stream_status.st_dev == status.st_dev && stream_status.st_ino == status.st_ino;
}

// Checks the output open on `fd` against the inputs, and cuts a regular
// file that is none of them to length 0. Devices and pipes stay as they are.
static OutputOpening check_and_cut(int fd, FILE *input, FILE *magnitude) {
  struct stat status;
  if (fstat(fd, &status) != 0)  // GCOVR_EXCL_BR_LINE
    return OUTPUT_NOT_OPENED;   // GCOVR_EXCL_LINE
  if (!S_ISREG(status.st_mode))
    return OUTPUT_OPENED;
  if (is_same_file(input, status) || is_same_file(magnitude, status))
    return OUTPUT_IS_INPUT;
  // A file already empty (most often one just made) is not cut: ext4
  // takes a cut to length 0 for a file being replaced, and at its close
  // starts writing all of it to the disk and waits (auto_da_alloc), which
  // tripled the time of a run that wrote a new file on ext4.
  if (status.st_size == 0)
    return OUTPUT_OPENED;
  return ftruncate(fd, 0) == 0 ? OUTPUT_OPENED : OUTPUT_NOT_OPENED;  // GCOVR_EXCL_BR_LINE
}

OutputOpening open_output_file(const char *name, FILE *input, FILE *magnitude, FILE **output) {
  int fd = open(name, O_WRONLY | O_CREAT, NEW_FILE_MODE);
  if (fd < 0)
    return OUTPUT_NOT_OPENED;
  OutputOpening opening = check_and_cut(fd, input, magnitude);
  if (opening == OUTPUT_OPENED) {
    *output = fdopen(fd, "wb");
    if (*output != nullptr)  // GCOVR_EXCL_BR_LINE: fdopen fails only without memory
      return OUTPUT_OPENED;
    opening = OUTPUT_NOT_OPENED;  // GCOVR_EXCL_LINE
  }
  (void)close(fd);
  return opening;
}

// One write a piece, through the stream: for a stream with no descriptor,
// one in memory.
static bool write_each_piece(FILE *output, const OutputPiece *pieces, size_t count) {
  for (size_t index = 0; index < count; index++)
    if (fwrite(pieces[index].bytes, 1, pieces[index].length, output) != pieces[index].length)
      return false;
  return true;
}

// Writes the pieces with one writev, and more where the system takes only
// part of them (a pipe, a signal), going on from the first byte not taken.
bool write_pieces(FILE *output, const OutputPiece *pieces, size_t count) {
  int fd = fileno(output);
  if (fd < 0)
    return write_each_piece(output, pieces, count);
  struct iovec vectors[MAX_OUTPUT_PIECES];
  for (size_t index = 0; index < count; index++)
    vectors[index] = iovec{const_cast<char *>(pieces[index].bytes), pieces[index].length};
  size_t first = 0;
  while (first < count) {
    ssize_t written = writev(fd, vectors + first, static_cast<int>(count - first));
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    size_t left = static_cast<size_t>(written);
    while (first < count && left >= vectors[first].iov_len)
      left -= vectors[first++].iov_len;
    if (left > 0) {
      vectors[first].iov_base = static_cast<char *>(vectors[first].iov_base) + left;
      vectors[first].iov_len -= left;
    }
  }
  return true;
}
