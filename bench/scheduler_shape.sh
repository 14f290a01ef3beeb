#!/bin/bash
# OpenMP tasks beside oneTBB task_group on nested binary-splitting-shaped
# work (bench/scheduler_shape.cpp), for 1, 4 and all threads.
# Usage: bench/scheduler_shape.sh   (needs g++, libgomp, oneTBB and GMP)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
g++ -O2 -std=c++20 -fopenmp bench/scheduler_shape.cpp -o "$out/scheduler_shape" -lgmp -ltbb
all=$(nproc)
for shape in "4096 16 16" "65536 4 16" "1024 256 16"; do
  for t in 1 4 "$all"; do "$out/scheduler_shape" $shape "$t"; done
done
