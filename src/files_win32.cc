// The files on Windows: opening them by names of any length in any
// language, writing gathered output, and what kind of file the input is.

#include "files.h"

#include <fcntl.h>
#include <io.h>
#include <string.h>
#include <windows.h>

// MinGW's start-up code can expand wildcards in the arguments; the tool
// takes every argument as the file name it is, as on other systems.
extern "C" {
int _dowildcard = 0;
}

// The longest path Windows takes, in UTF-16 code units with its NUL.
const int MAX_WIDE_PATH = 32768;

// The arguments arrive in UTF-8, the code page the manifest asks for; the
// wide-character functions, unlike the others, open paths of any length.
// Returns the name in UTF-16 in a buffer of its own, or null if it is no
// valid UTF-8 or too long for any path.
static const wchar_t *wide_name(const char *name) {
  static wchar_t wide[MAX_WIDE_PATH];
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, MAX_WIDE_PATH) != 0
             ? wide
             : nullptr;
}

FILE *open_input_file(const char *name) {
  const wchar_t *wide = wide_name(name);
  // The C library refuses to open a directory here.
  return wide != nullptr ? _wfopen(wide, L"rb") : nullptr;
}

// What tells one file from another: the volume and the file's id on it.
// File systems with 128-bit ids (ReFS) give them through FileIdInfo; the
// others give a 64-bit index, kept in the first eight bytes of `id`.
struct FileIdentity {
  ULONGLONG volume;
  BYTE id[16];
  bool long_id;
};

static bool identify(HANDLE handle, FileIdentity *identity) {
  memset(identity, 0, sizeof *identity);
  FILE_ID_INFO long_info;
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &long_info, sizeof long_info)) {
    identity->volume = long_info.VolumeSerialNumber;
    memcpy(identity->id, &long_info.FileId, sizeof long_info.FileId);
    identity->long_id = true;
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info))
    return false;
  identity->volume = info.dwVolumeSerialNumber;
  ULONGLONG index = (ULONGLONG)info.nFileIndexHigh << 32 | info.nFileIndexLow;
  memcpy(identity->id, &index, sizeof index);
  return true;
}

static HANDLE handle_of(FILE *stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

// Whether an open stream is the file `output` identifies.
static bool is_same_file(FILE *stream, const FileIdentity &output) {
  FileIdentity identity;
  return identify(handle_of(stream), &identity) && identity.long_id == output.long_id &&
         identity.volume == output.volume && memcmp(identity.id, output.id, sizeof output.id) == 0;
}

// Checks the output open on `handle` against the inputs, and cuts a disk
// file that is none of them to length 0. Devices and pipes stay as they are.
static OutputOpening check_and_cut(HANDLE handle, FILE *input, FILE *magnitude) {
  if (GetFileType(handle) != FILE_TYPE_DISK)
    return OUTPUT_OPENED;
  FileIdentity identity;
  if (!identify(handle, &identity))
    return OUTPUT_NOT_OPENED;
  if (is_same_file(input, identity) || is_same_file(magnitude, identity))
    return OUTPUT_IS_INPUT;
  // The file pointer of a new handle is at 0: this cuts the file there.
  return SetEndOfFile(handle) ? OUTPUT_OPENED : OUTPUT_NOT_OPENED;
}

OutputOpening open_output_file(const char *name, FILE *input, FILE *magnitude, FILE **output) {
  const wchar_t *wide = wide_name(name);
  if (wide == nullptr)
    return OUTPUT_NOT_OPENED;
  // OPEN_ALWAYS creates a missing file and leaves an existing one as it is.
  HANDLE handle = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return OUTPUT_NOT_OPENED;
  OutputOpening opening = check_and_cut(handle, input, magnitude);
  if (opening == OUTPUT_OPENED) {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd >= 0) {
      *output = _fdopen(fd, "wb");
      if (*output != nullptr)
        return OUTPUT_OPENED;
      (void)_close(fd);  // closes the handle too
      return OUTPUT_NOT_OPENED;
    }
    opening = OUTPUT_NOT_OPENED;
  }
  (void)CloseHandle(handle);
  return opening;
}

bool is_pipe_or_file_of_at_least(FILE *input, long long min_size) {
  HANDLE handle = handle_of(input);
  if (GetFileType(handle) == FILE_TYPE_PIPE)
    return true;
  LARGE_INTEGER size;
  return GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size) &&
         size.QuadPart >= min_size;
}

// Windows has no gathering write for ordinary buffers: one write a piece.
// The output gatherer merges titles and short runs into one piece, so the
// pieces are few and long.
bool write_pieces(FILE *output, const OutputPiece *pieces, size_t count) {
  for (size_t index = 0; index < count; index++)
    if (fwrite(pieces[index].bytes, 1, pieces[index].length, output) != pieces[index].length)
      return false;
  return true;
}
