#!/usr/bin/env bash
# Installs the library to a temporary prefix as C programs expect it, and
# builds the C example against it out of tree twice, through pkg-config
# and through CMake's find_package; each build must title as the tool does.
# Also checks that the shared library exports the public functions alone.
# Usage: library_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" --component library >/dev/null
cmake --install "$build" --prefix "$prefix" --component development >/dev/null
shared=$(find "$prefix" -name 'libnimbral.so.*.*' | head -n 1)
test -f "$shared" || { echo "no shared library installed"; exit 1; }
libdir=$(dirname "$shared")
test -f "$libdir/libnimbral.a"
test -f "$prefix/include/nimbral.h"
soname=$(objdump -p "$shared" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = libnimbral.so.1 ] || { echo "SONAME is '$soname'"; exit 1; }
exported=$(nm -D --defined-only "$shared" | awk '$2 ~ /^[TDBR]$/ { print $3 }' | sort)
if grep -v '^nimbral_' <<<"$exported"; then
  echo "the shared library exports more than the public functions (above)"
  exit 1
fi

# Through pkg-config, as a C99 program with every warning an error.
PKG_CONFIG_PATH=$libdir/pkgconfig
export PKG_CONFIG_PATH
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$work/by_pkg_config" \
  "$source/examples/title_memory.c" $(pkg-config --cflags --libs nimbral)

# Through find_package, in a project of its own.
mkdir "$work/project"
cat > "$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(title_memory C)
set(CMAKE_C_STANDARD 99)
find_package(nimbral REQUIRED)
add_executable(by_find_package $source/examples/title_memory.c)
target_link_libraries(by_find_package PRIVATE nimbral::nimbral)
CMAKE
cmake -S "$work/project" -B "$work/project/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/project/build" >/dev/null

# Each titles the example and the catalogues as the tool does; a missing
# input is said as the tool says it, with its status.
export LD_LIBRARY_PATH=$libdir
cd "$work"
for program in "$work/by_pkg_config" "$work/project/build/by_find_package"; do
  for pair in examples/sample.tle:examples/sample.mag tests/fixtures/catalogue-lf.tle:tests/fixtures/catalogue.mag \
              tests/fixtures/catalogue-crlf.tle:tests/fixtures/catalogue.mag; do
    elements=$source/${pair%%:*}
    magnitudes=$source/${pair##*:}
    "$build/nimbral" "$elements" expected.tle "$magnitudes"
    "$program" "$elements" "$magnitudes" > got.tle
    cmp expected.tle got.tle
  done
  status=0
  said=$("$program" missing.tle "$source/examples/sample.mag") || status=$?
  [ "$status" = 255 ] && [ "$said" = "missing.tle not opened" ] ||
    { echo "$program: '$said', status $status"; exit 1; }
done
echo "library installed; the example builds both ways and titles as the tool does"
