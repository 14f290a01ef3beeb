#!/bin/sh
# The cost of the checks of a computation of pi: runs of build/torvex and of
# the same sources built without their checks (build-unchecked/torvex, made
# here with the CMake option TORVEX_WITHOUT_CHECKS, a program for this
# benchmark only), each in its own empty folder, in turn ROUNDS times, for
# each configuration asked:
#   bench/checks_cost.sh [ROUNDS [DIGITS:MODE:FFT_K ...]]
# Default: 1 round of 10^7 and 10^8 digits in the standard mode (0) and
# 10^7 digits in the basic (1) and advanced (2) disk modes, at their usual
# FFT sizes. Prints the computation time of every run, then a line per
# configuration with the means and the extra time of the checks in percent
# of the run without them. TORVEX_THREADS sets the threads as for any run;
# CHECKS_COST_LOCK, when set, names a lock file that every run holds
# (flock), so that timings on a shared machine do not overlap.
set -e
rounds=${1:-1}
[ "$#" -gt 0 ] && shift
configs=${*:-"10000000:0:1024 100000000:0:8192 10000000:1:512 10000000:2:256"}
root=$(cd "$(dirname "$0")/.." && pwd)
checked=$root/build/torvex
unchecked=$root/build-unchecked/torvex
[ -x "$checked" ] || { echo "build/torvex is missing: run make first" >&2; exit 1; }
cmake -S "$root" -B "$root/build-unchecked" -DCMAKE_BUILD_TYPE=Release -DTORVEX_WITHOUT_CHECKS=ON \
  -DTORVEX_TESTS=OFF >/dev/null
cmake --build "$root/build-unchecked" --target torvex -j "${JOBS:-4}" >/dev/null

run() {  # binary digits mode fftk: prints the computation time in seconds
  folder=$(mktemp -d)
  answers="0
$3
$2
$4
0
"
  [ "$3" != 0 ] && answers="${answers}0
"
  if [ -n "$CHECKS_COST_LOCK" ]; then
    (cd "$folder" && printf '%s' "$answers" | flock "$CHECKS_COST_LOCK" "$1" >out)
  else
    (cd "$folder" && printf '%s' "$answers" | "$1" >out)
  fi
  seconds=$(sed -n 's/^Computation time of this run : \([0-9.]*\) seconds$/\1/p' "$folder/out")
  grep -q 'The computation seems OK' "$folder/out" || { echo "no OK verdict from $1" >&2; exit 1; }
  rm -rf "$folder"
  echo "$seconds"
}

summary=""
for config in $configs; do
  digits=${config%%:*}
  rest=${config#*:}
  mode=${rest%%:*}
  fftk=${rest#*:}
  total_without=0
  total_with=0
  i=0
  while [ "$i" -lt "$rounds" ]; do
    b=$(run "$unchecked" "$digits" "$mode" "$fftk")
    c=$(run "$checked" "$digits" "$mode" "$fftk")
    echo "digits=$digits mode=$mode fft=${fftk}k round $i: without checks $b s, with checks $c s"
    total_without=$(echo "$total_without + $b" | bc -l)
    total_with=$(echo "$total_with + $c" | bc -l)
    i=$((i + 1))
  done
  line="digits=$digits mode=$mode fft=${fftk}k rounds=$rounds threads=${TORVEX_THREADS:-all} cores=$(nproc):"
  line="$line without $(echo "$total_without / $rounds" | bc -l | cut -c1-6) s,"
  line="$line with $(echo "$total_with / $rounds" | bc -l | cut -c1-6) s,"
  line="$line checks $(echo "100 * ($total_with - $total_without) / $total_without" | bc -l | cut -c1-5) %"
  summary="$summary$line
"
done
printf '%s' "$summary"
