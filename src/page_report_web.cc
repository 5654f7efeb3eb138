// The web page's module: the merge counts, and the counts go to the page's
// worker through a function it gives the module (onMergeCounts), before
// the run ends.

#include "page_report.h"

#include <emscripten.h>

// JavaScript numbers hold whole numbers exactly up to 2^53, far beyond any
// count of element sets.
EM_JS(void, hand_counts_to_page, (double element_sets, double titled), {
  if (Module["onMergeCounts"])
    Module["onMergeCounts"](element_sets, titled);
});

const bool PAGE_SHOWS_COUNTS = true;

void report_counts_to_page(const MergeCounts &counts) {
  hand_counts_to_page(static_cast<double>(counts.element_sets), static_cast<double>(counts.titled));
}
