// Files for tests to read from.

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

#endif  // NIMBRAL_TESTS_FILE_HOLDING_H_
