#!/bin/sh
# Prints the line and the branch coverage of each file of src/ that the
# whole suite reached, and fails unless every line and branch was taken.
# Branches no test can take carry a GCOVR_EXCL_BR_LINE mark with the reason.
# Usage: coverage_report.sh SOURCE_DIR BUILD_DIR
set -e
source=$1
build=$2
# A scan family whose feature this processor lacks cannot be covered on it
# (src/scan/families.txt lists each family's feature).
unrunnable=""
for family in $(awk '!/^#/ && NF == 4 && $3 == "x86-64" && $4 != "-" { print $4 ":" $2 }' \
    "$source/src/scan/families.txt"); do
  feature=${family%%:*}
  file=src/scan/${family#*:}
  if ! grep -qw "$feature" /proc/cpuinfo; then
    echo "not covered: $file, which this processor cannot run"
    unrunnable="$unrunnable --exclude $source/$file"
  fi
done
report() {
  # shellcheck disable=SC2086
  gcovr --root "$source" --filter "$source/src/" $unrunnable --exclude-unreachable-branches \
    --exclude-throw-branches "$@" "$build"
}
echo "lines of src/ taken by the suite:"
report
echo "branches of src/ taken by the suite:"
report --branches --print-summary --fail-under-line 100 --fail-under-branch 100
