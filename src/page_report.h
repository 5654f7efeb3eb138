// What the program tells the page it runs in: the web page's module says
// how many element sets the merge found and titled (page_report_web.cc);
// every other program is in no page and tells nothing
// (page_report_none.cc). CMake gives each program its file.

#ifndef NIMBRAL_PAGE_REPORT_H_
#define NIMBRAL_PAGE_REPORT_H_

#include "line_loop.h"

// Where the merge counts what the page shows: null in a program in no
// page, which so counts nothing.
MergeCounts *page_counts();

// Hands the page what the merge counted into page_counts().
void report_counts_to_page();

#endif  // NIMBRAL_PAGE_REPORT_H_
