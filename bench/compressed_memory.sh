#!/bin/sh
# Compressing and decompressing 1,000,000 and 10,000,000 digits, each phase in
# its own process: the peak resident size must not grow with the digit count.
# Usage: bench/compressed_memory.sh [build folder]   (default build-bench)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTORVEX_BENCH=ON -DTORVEX_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target compressed_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
for digits in 1000000 10000000; do
  for phase in compress decompress; do
    /usr/bin/time -f "  wall %e s, max resident %M KB" "$build/bench/compressed_bench" "$digits" "$phase"
  done
  ls -l Pi-00 out.txt | awk '{ print "  " $5 " bytes  " $9 }'
  rm -f Pi-00 Pi-info out.txt
done
