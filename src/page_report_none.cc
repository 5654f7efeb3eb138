// A program in no page: the merge counts nothing, and nothing is told.

#include "page_report.h"

const bool PAGE_SHOWS_COUNTS = false;

void report_counts_to_page(const MergeCounts &) {}
