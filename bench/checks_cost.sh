#!/bin/sh
# The cost of the checks of a computation of pi: one run of a binary built
# without them (BASELINE, for example build/torvex of the commit before
# them, built in another folder) and one of build/torvex, each in its own
# empty folder, alternately ROUNDS times:
#   bench/checks_cost.sh BASELINE [DIGITS [MODE [FFT_K [ROUNDS]]]]
# (defaults 10000000 digits, standard mode 0, 1024 k, 1 round; MODE 1 or 2
# for the disk modes). Prints the computation time of every run, the means
# and the extra time of the checks in percent.
set -e
baseline=$1
digits=${2:-10000000}
mode=${3:-0}
fftk=${4:-1024}
rounds=${5:-1}
binary=$(cd "$(dirname "$0")/.." && pwd)/build/torvex
[ -x "$binary" ] && [ -x "$baseline" ] || { echo "usage: $0 BASELINE [DIGITS [MODE [FFT_K [ROUNDS]]]]" >&2; exit 1; }
answers="0
$mode
$digits
$fftk
0
"
[ "$mode" != 0 ] && answers="${answers}0
"

run() {  # binary
  folder=$(mktemp -d)
  (cd "$folder" && printf '%s' "$answers" | "$1" >out)
  seconds=$(sed -n 's/^Computation time of this run : \([0-9.]*\) seconds$/\1/p' "$folder/out")
  grep -q 'The computation seems OK' "$folder/out" || { echo "no OK verdict from $1" >&2; exit 1; }
  rm -rf "$folder"
  echo "$seconds"
}

total_base=0
total_checked=0
i=0
while [ "$i" -lt "$rounds" ]; do
  b=$(run "$baseline")
  c=$(run "$binary")
  echo "round $i: without checks $b s, with checks $c s"
  total_base=$(echo "$total_base + $b" | bc -l)
  total_checked=$(echo "$total_checked + $c" | bc -l)
  i=$((i + 1))
done
echo "digits=$digits mode=$mode fft=${fftk}k rounds=$rounds cores=$(nproc)"
echo "mean without $(echo "$total_base / $rounds" | bc -l | cut -c1-6) s, with $(echo "$total_checked / $rounds" | bc -l | cut -c1-6) s," \
  "checks $(echo "100 * ($total_checked - $total_base) / $total_base" | bc -l | cut -c1-5) %"
