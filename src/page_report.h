// What the program tells the page it runs in: the web page's module says
// how many element sets the merge found and titled (page_report_web.cc);
// every other program is in no page and tells nothing
// (page_report_none.cc). CMake gives each program its file.

#ifndef NIMBRAL_PAGE_REPORT_H_
#define NIMBRAL_PAGE_REPORT_H_

#include "line_loop.h"

// Whether the merge is to count what the page shows: a program in no page
// counts nothing, which spares it the look at lines that get no title.
extern const bool PAGE_SHOWS_COUNTS;

// Hands the page what the merge counted.
void report_counts_to_page(const MergeCounts &counts);

#endif  // NIMBRAL_PAGE_REPORT_H_
