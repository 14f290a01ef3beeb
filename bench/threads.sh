#!/bin/bash
# Wall time, CPU time and peak memory of one computation of pi with 1, 2, 4,
# 8 and all threads (TORVEX_THREADS), each in its own empty folder, and the
# speedups over one thread; checks that every run wrote the same digits.
#   bench/threads.sh DIGITS [MODE [FFT_K]]
# MODE: 0 standard (default), 1 basic disk, 2 advanced disk. FFT_K: the FFT
# size in k (default: the fastest size that the dialogue offers). Needs
# build/torvex and /usr/bin/time.
set -euo pipefail
digits=${1:?usage: bench/threads.sh DIGITS [MODE [FFT_K]]}
mode=${2:-0}
fftk=${3:-}
binary=$(cd "$(dirname "$0")/.." && pwd)/build/torvex
[ -x "$binary" ] || { echo "build/torvex is missing: run make first" >&2; exit 1; }
all=$(nproc)

if [ -z "$fftk" ]; then
  # The dialogue prints the sizes before it asks for one; the input ends there.
  fftk=$(printf '0\n%s\n%s\n' "$mode" "$digits" | "$binary" 2>/dev/null |
         sed -n 's/^FFT Size= *\([0-9]*\) k.*(Fastest mode)$/\1/p' | head -1 || true)
  [ -n "$fftk" ] || { echo "no FFT size offered for $digits digits" >&2; exit 1; }
fi
answers="0
$mode
$digits
$fftk
0
"
[ "$mode" = 0 ] || answers="${answers}0
"

echo "pi, $digits digits, mode $mode, FFT size ${fftk} k, $(nproc) CPUs available, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%8s %10s %10s %12s %9s %9s\n' threads wall_s cpu_s peak_rss_MB speedup cpu/wall
counts="1 2 4 8"
[ "$all" -gt 8 ] && counts="$counts $all"
first_wall=""
reference=""
for t in $counts; do
  [ "$t" -le "$all" ] || continue
  folder=$(mktemp -d)
  (cd "$folder" && printf '%s' "$answers" |
     TORVEX_THREADS=$t /usr/bin/time -f '%e %U %S %M' -o usage "$binary" >out 2>&1) || true
  read -r wall user sys rss < "$folder/usage"
  grep -q 'The computation seems OK' "$folder/out" || echo "  (run with $t threads did not report a good result)"
  digest=$(sed -n '/^Pi = 3\./,$p' "$folder/pi.txt" | md5sum | cut -d' ' -f1)
  [ -n "$reference" ] || reference=$digest
  [ "$digest" = "$reference" ] || echo "  (digits with $t threads differ from those with 1 thread)"
  [ -n "$first_wall" ] || first_wall=$wall
  awk -v t="$t" -v w="$wall" -v u="$user" -v s="$sys" -v m="$rss" -v f="$first_wall" \
    'BEGIN { printf "%8d %10.2f %10.2f %12.1f %9.2f %9.2f\n", t, w, u + s, m / 1024, f / w, (u + s) / w }'
  rm -rf "$folder"
done
