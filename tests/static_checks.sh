#!/usr/bin/env bash
# The checks a change must pass besides the tests: the tree is formatted by
# .clang-format, and clang-tidy (.clang-tidy) and cppcheck find nothing in
# src/. clang-tidy reads the compile commands of the sanitize build.
# Usage: tests/static_checks.sh   (from the repository root)
set -euo pipefail
cd "$(dirname "$0")/.."

echo "clang-format: src/ tests/ fuzz/ bench/"
clang-format --dry-run --Werror src/*.cc src/*.h tests/*.cc tests/*.h fuzz/*.cc bench/*.cc

# The Windows file needs <windows.h>, which only the MinGW build has, the
# NEON one <arm_neon.h>, which only the arm64 build has, and the WebAssembly
# one <wasm_simd128.h>, which only the web build has; their presets build
# them with every warning as an error.
echo "clang-tidy: src/"
[ -f build-sanitize/compile_commands.json ] || cmake --preset sanitize >/dev/null
if ! findings=$(clang-tidy -p build-sanitize --quiet \
    $(ls src/*.cc | grep -v -e platform_win32 -e platform_scan_neon -e platform_scan_simd128) 2>&1); then
  echo "$findings" | grep -v "warnings generated"
  exit 1
fi

echo "cppcheck: src/"
cppcheck --enable=warning,performance,portability --error-exitcode=1 --inline-suppr --quiet \
  -D__SSE2__ -D__x86_64__ -DNIMBRAL_X86_64_SCANS src/
echo "static checks passed"
