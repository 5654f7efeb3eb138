#!/usr/bin/env bash
# Builds nimbral in Release and times it against the floor (a copy on two
# threads, bench/two_thread_copy.cc) and a plain copy (dd with 1 MiB blocks,
# the yardstick; cat for information) on three kinds of archive: dense,
# realistic, and one already titled with the same magnitude file. See
# bench/benchmark.py.
#
#   bash bench/run_benchmark.sh                  # 470 MiB archives, 9 runs each
#   NIMBRAL_BENCH_MIB=1000 NIMBRAL_BENCH_PAIRS=15 bash bench/run_benchmark.sh
#   NIMBRAL_BENCH_DIR=/mnt/ext4/bench bash bench/run_benchmark.sh
#   NIMBRAL_BENCH_BASELINE=/path/to/older/nimbral bash bench/run_benchmark.sh
#   NIMBRAL_BENCH_NODE=build-web/npm bash bench/run_benchmark.sh
#
# NIMBRAL_BENCH_DIR names the directory, and so the file system, to work in;
# it is kept, with the archives, for the next run. By default the benchmark
# runs twice: on tmpfs (/dev/shm, where there is one) and on the file system
# of the tree's disk (in build-bench/), each in a temporary directory made
# and removed. NIMBRAL_BENCH_BASELINE names another build of nimbral to run
# in the same rotation, for before-and-after ratios; NIMBRAL_BENCH_NODE the
# npm package as the web preset builds it, likewise.
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${NIMBRAL_BENCH_MIB:-470}
pairs=${NIMBRAL_BENCH_PAIRS:-9}

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DNIMBRAL_BENCHMARK=ON >/dev/null
cmake --build build-bench -j2 >/dev/null

# Runs the benchmark in the directory $1.
bench_in() {
  echo "file system: $(stat -f -c %T "$1")"
  python3 bench/benchmark.py build-bench "$1" "$mib" "$pairs" \
    ${NIMBRAL_BENCH_BASELINE:+"$NIMBRAL_BENCH_BASELINE"} ${NIMBRAL_BENCH_NODE:+--node "$NIMBRAL_BENCH_NODE"}
}

if [ -n "${NIMBRAL_BENCH_DIR:-}" ]; then
  mkdir -p "$NIMBRAL_BENCH_DIR"
  bench_in "$NIMBRAL_BENCH_DIR"
  exit 0
fi
works=()
trap 'rm -rf "${works[@]}"' EXIT
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then
  works+=("$(mktemp -d /dev/shm/nimbral-bench.XXXXXX)")
fi
works+=("$(mktemp -d "$PWD/build-bench/work.XXXXXX")")
for work in "${works[@]}"; do
  bench_in "$work"
  rm -rf "$work"
done
