#!/usr/bin/env bash
# Builds nimbral in Release and times it against a plain copy (dd with 1 MiB
# blocks, the yardstick; cat for information) on three kinds of archive:
# dense, realistic, and one already titled with the same magnitude file.
# See bench/benchmark.py.
#
#   bash bench/run_benchmark.sh                  # 470 MiB archives, 9 runs each
#   NIMBRAL_BENCH_MIB=1000 NIMBRAL_BENCH_PAIRS=15 bash bench/run_benchmark.sh
#   NIMBRAL_BENCH_DIR=/mnt/ext4/bench bash bench/run_benchmark.sh
#   NIMBRAL_BENCH_BASELINE=/path/to/older/nimbral bash bench/run_benchmark.sh
#   NIMBRAL_BENCH_NODE=build-web/npm bash bench/run_benchmark.sh
#
# NIMBRAL_BENCH_DIR names the directory, and so the file system, to work in;
# it is kept, with the archives, for the next run. By default a temporary
# directory is made and removed. NIMBRAL_BENCH_BASELINE names another build
# of nimbral to run in the same rotation, for before-and-after ratios;
# NIMBRAL_BENCH_NODE the npm package as the web preset builds it, likewise.
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${NIMBRAL_BENCH_MIB:-470}
pairs=${NIMBRAL_BENCH_PAIRS:-9}
if [ -n "${NIMBRAL_BENCH_DIR:-}" ]; then
  work=$NIMBRAL_BENCH_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DNIMBRAL_BENCHMARK=ON >/dev/null
cmake --build build-bench -j2 >/dev/null
python3 bench/benchmark.py build-bench "$work" "$mib" "$pairs" ${NIMBRAL_BENCH_BASELINE:+"$NIMBRAL_BENCH_BASELINE"} \
  ${NIMBRAL_BENCH_NODE:+--node "$NIMBRAL_BENCH_NODE"}
