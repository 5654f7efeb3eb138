#include "element_line.h"

#include "scan/scan_family.h"

// Makes sum + '0' - check, at least '0' - 127, positive without changing
// it modulo 10, so that it is taken modulo 10 unsigned, with no sign to mind.
const int CHECK_OFFSET = 130;

// Whether columns 0 to 67 are free of control bytes and their checksum
// agrees with the check character `check`, taken as a signed value.
static bool checksum_agrees(const char *line, int check) {
  int sum = scan_family->sum_check_columns(line);
  return sum >= 0 && static_cast<unsigned>(sum + '0' - check + CHECK_OFFSET) % 10 == 0;
}

int classify_element_line(const char *line, size_t length) {
  // A line shorter than 68 columns has its line end or its NUL among the
  // summed columns, which fails the check.
  if (length < CHECKSUM_COLUMN)
    return 0;
  if ((line[0] != '1' && line[0] != '2') || line[1] != ' ')
    return 0;
  if (length > END_COLUMN && !is_control_byte(line[END_COLUMN]))
    return 0;
  int check = length > CHECKSUM_COLUMN ? static_cast<signed char>(line[CHECKSUM_COLUMN]) : 0;
  if (!checksum_agrees(line, check))
    return 0;
  return line[0] - '0';
}
