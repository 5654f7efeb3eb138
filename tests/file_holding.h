// Files for tests to read from, and to read back.

#ifndef NIMBRAL_TESTS_FILE_HOLDING_H_
#define NIMBRAL_TESTS_FILE_HOLDING_H_

#include <stdio.h>

#include <string>

// A temporary file holding `bytes`, read from its start; null if none
// could be made.
inline FILE *file_holding(const std::string &bytes) {
  FILE *file = tmpfile();
  if (file != nullptr) {
    (void)fwrite(bytes.data(), 1, bytes.size(), file);
    rewind(file);
  }
  return file;
}

// What a file holds from its start up to where it was last written.
inline std::string written_to(FILE *file) {
  fflush(file);
  std::string bytes(static_cast<size_t>(ftell(file)), '\0');
  rewind(file);
  if (fread(&bytes[0], 1, bytes.size(), file) != bytes.size())
    bytes = "(not read back)";
  return bytes;
}

#endif  // NIMBRAL_TESTS_FILE_HOLDING_H_
