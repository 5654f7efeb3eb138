// Builds without threads (WebAssembly) write in turn.

#include "writer_thread.h"

bool write_behind_pays(FILE *) {
  return false;
}

bool start_write_behind(WriteBehind *, FILE *) {
  return false;
}

// Never called, as no writing behind ever starts.
OutputSink write_behind_sink(WriteBehind *) {
  return OutputSink{nullptr, nullptr, nullptr};
}
uint64_t jobs_handed(const WriteBehind *) {
  return 0;
}
void wait_written(WriteBehind *, uint64_t) {}
bool stop_write_behind(WriteBehind *) {
  return false;
}
