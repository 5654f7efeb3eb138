// A program in no page: the merge counts nothing, and nothing is told.

#include "page_report.h"

MergeCounts *page_counts() {
  return nullptr;
}

void report_counts_to_page() {}
