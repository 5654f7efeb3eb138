// Builds without threads (WebAssembly) read the input in turn.

#include "reader_thread.h"

bool read_ahead_pays(FILE *) {
  return false;
}

bool start_read_ahead(ReadAhead *, FILE *, char *const *, size_t, size_t) {
  return false;
}

// Never called, as no reading ahead ever starts.
size_t take_read_ahead(ReadAhead *) {
  return 0;
}
void give_back_read_ahead(ReadAhead *) {}
void stop_read_ahead(ReadAhead *) {}
