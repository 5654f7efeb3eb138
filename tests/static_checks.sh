#!/usr/bin/env bash
# The checks a change must pass besides the tests: the tree is formatted by
# .clang-format, and clang-tidy (.clang-tidy) and cppcheck find nothing in
# src/. clang-tidy reads the compile commands of the sanitize build.
# Usage: tests/static_checks.sh   (from the repository root)
set -euo pipefail
cd "$(dirname "$0")/.."

echo "clang-format: src/ tests/ fuzz/ bench/"
clang-format --dry-run --Werror src/*.cc src/*.h src/scan/*.cc src/scan/*.h \
  tests/*.cc tests/*.h fuzz/*.cc bench/*.cc

# Only what this x86-64 build compiles: the Windows files need
# <windows.h>, the merge for JavaScript its module's imports, and the scan families
# built for other processors (src/scan/families.txt) their own headers;
# their presets build them with every warning as an error.
[ -f build-sanitize/compile_commands.json ] || cmake --preset sanitize >/dev/null
other_families=$(awk '!/^#/ && NF == 4 && $3 != "any" && $3 != "x86-64" { print "src/scan/" $2 }' \
  src/scan/families.txt)
sources=$(ls src/*.cc src/scan/*.cc | grep -v -e _win32 -e js_run $(printf -- ' -e %s' $other_families))
echo "clang-tidy: src/"
# shellcheck disable=SC2086
if ! findings=$(clang-tidy -p build-sanitize --quiet $sources 2>&1); then
  echo "$findings" | grep -v "warnings generated"
  exit 1
fi

echo "cppcheck: src/"
# shellcheck disable=SC2086
cppcheck --enable=warning,performance,portability --error-exitcode=1 --inline-suppr --quiet \
  -D__SSE2__ -D__x86_64__ -I src -I build-sanitize/generated $sources
echo "static checks passed"
