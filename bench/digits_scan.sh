#!/bin/sh
# Speed of torvex search and torvex stats on 10^9 digits of a compressed pi
# result (pseudo-random digits in its format, see digits_fixture.cpp) and on
# 10^8 digits of a result text file, read from the page cache, with one thread
# and with all of them; the fixtures (444 MB and 114 MB) are deleted at the end.
# Usage: bench/digits_scan.sh [build folder] [digits]   (default build-bench, 1000000000)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
digits=${2:-1000000000}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTORVEX_BENCH=ON -DTORVEX_TESTS=OFF >/dev/null
cmake --build "$build" -j6 --target torvex digits_fixture >/dev/null
torvex=$build/torvex
all=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Runs torvex with the given threads; prints seconds, digits per second and
# the peak resident size. The first run of each fixture warms the page cache.
measure() {
  threads=$1 count=$2 label=$3
  shift 3
  best=
  for run in 1 2 3; do
    TORVEX_THREADS=$threads /usr/bin/time -f "%e %M" -o time.txt "$torvex" "$@" >/dev/null
    read seconds resident <time.txt
    if [ -z "$best" ] || [ "$(echo "$seconds < $best" | bc)" = 1 ]; then best=$seconds; peak=$resident; fi
  done
  echo "$label" "$threads" "$best" "$peak" "$count" |
    awk '{ rate = $3 > 0 ? $5 / $3 : 0; printf "  %-44s %2d threads  %7.2f s  %6.2f x 10^9 digits/s  %7d KB\n", $1, $2, $3, rate / 1e9, $4 }'
}

echo "compressed, $digits digits ($all processors)"
"$build/bench/digits_fixture" "$digits" compressed
cat Pi-00 >/dev/null
for threads in 1 "$all"; do
  measure "$threads" "$digits" search_one_absent_string search 271828182845904 --in Pi
  measure "$threads" "$digits" search_count_one_string search 14159 --count --in Pi
  measure "$threads" "$digits" stats stats --in Pi
done
# Many strings in one pass: 10000 strings of 8 to 12 digits.
awk 'BEGIN { srand(1); for (i = 0; i < 10000; i++) { n = 8 + i % 5; s = ""; for (k = 0; k < n; k++) s = s int(rand() * 10); print s } }' >strings.txt
for threads in 1 "$all"; do
  measure "$threads" "$digits" search_count_10000_strings search --patterns strings.txt --count --in Pi
done
rm -f Pi-00 Pi-info

text=$((digits / 10))
echo "text, $text digits"
"$build/bench/digits_fixture" "$text" text
cat pi.txt >/dev/null
for threads in 1 "$all"; do
  measure "$threads" "$text" search_count_one_string search 14159 --count --in pi.txt
  measure "$threads" "$text" stats stats --in pi.txt
done
