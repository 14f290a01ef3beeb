#!/bin/bash
# plot.sh [MAX_EXPONENT] [TORVEX_BINARY]    or    plot.sh --draw
# Times Torvex (one thread, and PLOT_THREADS threads: default all cores) and the peers of
# ../shared/bench/compare (GMP binary splitting, MPFR, Arb on one thread and with FLINT's threads) at
# 10^5 ... 10^MAX_EXPONENT digits (default 8), and draws the wall time against the digit count on
# log-log axes into docs/speed.svg, with the measured figures in docs/speed.txt. Runs: 3 per size
# up to 10^6, 1 above (PLOT_RUNS overrides). --draw only draws docs/speed.txt again (after a column
# was measured anew by hand, say).
set -eu
draw_only=false
if [[ ${1:-} == --draw ]]; then draw_only=true; shift; fi
top=${1:-8}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
torvex=$(realpath "${2:-$repo/build/torvex}")
compare=${COMPARE:-$repo/../shared/bench/compare}
threads=${PLOT_THREADS:-$(nproc)}
if ! command -v gnuplot >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq gnuplot-nox >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
table=$repo/docs/speed.txt
mkdir -p "$repo/docs"
echo "# digits torvex-1 torvex-$threads gmp mpfr arb arb-$threads  (wall seconds, median)" >"$work/table"
$draw_only && top=0 && cp "$table" "$work/table"
$draw_only && threads=$(awk 'NR == 1 { sub("torvex-", "", $4); print $4 }' "$table")
for ((e = 5; e <= top; e++)); do
  digits=1$(printf '%0*d' "$e" 0)
  runs=${PLOT_RUNS:-$((e <= 6 ? 3 : 1))}
  TORVEX_THREADS=1 "$compare" "$digits" "$torvex" "$runs" >"$work/one"
  TORVEX_THREADS=$threads "$compare" "$digits" "$torvex" "$runs" >"$work/all"
  wall() { awk -v k="$2" '$1 == k && NF == 4 { print $3 }' "$1"; }
  echo "$digits $(wall "$work/one" torvex) $(wall "$work/all" torvex) $(wall "$work/one" gmp)" \
    "$(wall "$work/one" mpfr) $(wall "$work/one" arb) $(wall "$work/all" arb-threads)" >>"$work/table"
  cat "$work/one" "$work/all" >&2
done
cp "$work/table" "$table"
machine="$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc) cores"
gnuplot <<GP
set terminal svg size 800,560 dynamic font "sans,12"
set output "$repo/docs/speed.svg"
set title "Pi: wall time against digits\n{/*0.8 $machine, $(date -u +%Y-%m-%d)}"
set logscale xy
set xlabel "decimal digits"
set ylabel "wall seconds"
set format x "10^{%L}"
set key top left
set grid
plot "$table" using 1:2 with linespoints lw 2 title "Torvex, 1 thread", \
     "" using 1:3 with linespoints lw 2 title "Torvex, $threads threads", \
     "" using 1:4 with linespoints title "GMP binary splitting", \
     "" using 1:5 with linespoints title "MPFR", \
     "" using 1:6 with linespoints title "Arb, 1 thread", \
     "" using 1:7 with linespoints title "Arb, $threads threads"
GP
echo "wrote $repo/docs/speed.svg and $table" >&2
