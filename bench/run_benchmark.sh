#!/usr/bin/env bash
# Builds nimbral in Release and times it against a plain copy (cat, and dd
# with 4 MiB blocks) on three kinds of archive: dense, realistic, and one
# already titled with the same magnitude file. See bench/benchmark.py.
#
#   bash bench/run_benchmark.sh                  # 470 MiB archives, 7 runs each
#   NIMBRAL_BENCH_MIB=1000 NIMBRAL_BENCH_PAIRS=9 bash bench/run_benchmark.sh
#   NIMBRAL_BENCH_DIR=/mnt/ext4/bench bash bench/run_benchmark.sh
#
# NIMBRAL_BENCH_DIR names the directory, and so the file system, to work in;
# it is kept, with the archives, for the next run. By default a temporary
# directory is made and removed.
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${NIMBRAL_BENCH_MIB:-470}
pairs=${NIMBRAL_BENCH_PAIRS:-7}
if [ -n "${NIMBRAL_BENCH_DIR:-}" ]; then
  work=$NIMBRAL_BENCH_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DNIMBRAL_BENCHMARK=ON >/dev/null
cmake --build build-bench -j2 >/dev/null
python3 bench/benchmark.py build-bench "$work" "$mib" "$pairs"
