#!/bin/sh
# Time and peak resident size of pi in the basic disk memory mode against the
# standard mode at the same FFT size, each run in its own empty folder:
#   bench/basic_disk_vs_standard.sh [DIGITS [FFT_K [SERIES]]]
# (defaults 1000000 digits, 16 k, Chudnovsky = 0). Prints one line per mode
# and the ratio of the computation times; needs build/torvex.
set -e
digits=${1:-1000000}
fftk=${2:-16}
series=${3:-0}
binary=$(cd "$(dirname "$0")/.." && pwd)/build/torvex
[ -x "$binary" ] || { echo "build/torvex is missing: run make first" >&2; exit 1; }

run() {  # mode answers
  folder=$(mktemp -d)
  (cd "$folder" && printf '%s' "$2" | /usr/bin/time -f '%M' -o rss "$binary" >out)
  seconds=$(sed -n 's/^Computation time of this run : \([0-9.]*\) seconds$/\1/p' "$folder/out")
  verdict=$(grep -c 'The computation seems OK' "$folder/out" || true)
  echo "$1 digits=$digits fft=${fftk}k seconds=$seconds peak_rss_kb=$(cat "$folder/rss") ok=$verdict"
  rm -rf "$folder"
}

disk=$(run basic-disk "$series
1
$digits
$fftk
0
0
")
standard=$(run standard "$series
0
$digits
$fftk
0
")
echo "$disk"
echo "$standard"
d=$(echo "$disk" | sed 's/.*seconds=\([0-9.]*\).*/\1/')
s=$(echo "$standard" | sed 's/.*seconds=\([0-9.]*\).*/\1/')
awk -v d="$d" -v s="$s" 'BEGIN { if (s > 0) printf "time ratio basic-disk / standard = %.2f\n", d / s }'
