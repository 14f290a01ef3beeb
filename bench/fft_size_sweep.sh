#!/bin/sh
# Every FFT size the dialogue offers, in every mode, for both pi series and
# sqrt(2), over a dense set of digit counts; each run's digits are compared
# with MPFR's. Also the 1 k size where it lies below the offered rows: the
# dialogue must then either refuse it before writing anything or compute it
# right.
#   bench/fft_size_sweep.sh [JOBS [MAX_DIGITS]]
# (defaults 6 parallel runs, 4000000 digits). Needs build/torvex, a C compiler
# with MPFR (the references) and python3. Prints one line per failed run and
# a summary; exit status 1 when any run failed. With SWEEP_LOG set, the line
# of every run goes to that file.
set -e
jobs=${1:-6}
max=${2:-4000000}
root=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$root/build/torvex" ] || { echo "build/torvex is missing: run make first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy, so that a rebuild during the sweep changes nothing.
cp "$root/build/torvex" "$work/torvex"
cp "$root/bench/check_result.py" "$work/check_result.py"

# The references: one of the largest count serves every shorter one.
peers=$root/../shared/bench/peers
cc -O2 -o "$work/mpfr_pi" "$peers/mpfr_pi.c" -lmpfr -lgmp
cc -O2 -o "$work/mpfr_sqrt2" "$peers/mpfr_sqrt2.c" -lmpfr -lgmp
"$work/mpfr_pi" $((max + 10)) "$work/pi.ref" &
"$work/mpfr_sqrt2" $((max + 10)) "$work/sqrt2.ref"
wait

# Digit counts: irregular numbers, log-spaced from 10^4, denser where the
# row of sizes offered changes (each power-of-two multiple of 12288).
python3 - "$max" > "$work/counts" <<'EOF'
import sys
top = int(sys.argv[1])
counts = set()
x = 10000.0
while x <= top:
    counts.add(int(x) + 7 * (len(counts) % 13))
    x *= 1.27
for k in range(0, 20):
    edge = 12288 * 2 ** k
    for d in (edge - 1, edge + 1):
        if 10000 <= d <= top:
            counts.add(d)
counts.update(d for d in (1234567, 1500000, 2000000, 3333333, top) if d <= top)
print("\n".join(str(c) for c in sorted(counts)))
EOF

# One case per line: choice mode digits size_k below(0/1)
: > "$work/cases"
for choice in 0 1 2; do
  for mode in 0 1 2; do
    while read -r digits; do
      sizes=$(cd "$work" && mkdir -p probe && cd probe &&
              printf '%s\n%s\n%s\n' "$choice" "$mode" "$digits" | ../torvex 2>/dev/null |
              sed -n 's/^FFT Size= *\([0-9]*\) k.*/\1/p' | tr '\n' ' ')
      # A disk mode offers no row at all below 24577 digits: 1 k is then the
      # only size, and below the (empty) table.
      for k in $sizes; do echo "$choice $mode $digits $k 0" >> "$work/cases"; done
      case " $sizes" in *" 1 "*) ;; *) echo "$choice $mode $digits 1 1" >> "$work/cases" ;; esac
    done < "$work/counts"
  done
done

cat > "$work/one.sh" <<'EOF'
#!/bin/sh
# One run in a fresh folder: prints "ok ..." or "FAIL ... reason".
work=$1 choice=$2 mode=$3 digits=$4 k=$5 below=$6
id="choice=$choice mode=$mode digits=$digits fft=${k}k"
d=$(mktemp -d "$work/run.XXXXXX")
cd "$d"
answers="$choice\n$mode\n$digits\n$k\n0\n"
[ "$mode" != 0 ] && [ "$choice" != 2 ] && answers="${answers}0\n"
# A run that hangs counts as failed instead of stopping the sweep.
printf "$answers" | timeout 1800 "$work/torvex" > out 2>&1
rc=$?
file=pi.txt ref=pi.ref
[ "$choice" = 2 ] && file=sqrt2.txt ref=sqrt2.ref
extra=$(ls | grep -v '^out$' | grep -v "^$file\$" | tr '\n' ' ')
if [ "$below" = 1 ] && [ $rc = 3 ]; then
  # Refused below the offered rows: nothing may have been written.
  if [ -n "$(ls | grep -v '^out$')" ]; then echo "FAIL $id refused but left: $(ls | tr '\n' ' ')"
  else echo "ok $id refused"; fi
  cd "$work" && rm -rf "$d"; exit 0
fi
noise=$(grep -E '^(Pb|PB|WARNING|PROBLEM|ERROR|Error)' out | sort -u | tr '\n' ';')
if [ $rc != 0 ]; then echo "FAIL $id exit $rc: $(tail -3 out | tr '\n' ' ')"
elif [ -n "$noise" ]; then echo "FAIL $id printed: $noise"
elif [ -n "$extra" ]; then echo "FAIL $id left files: $extra"
elif ! check=$(python3 "$work/check_result.py" "$file" "$work/$ref" "$digits" 2>&1); then echo "FAIL $id $check"
else echo "ok $id"; fi
cd "$work" && rm -rf "$d"
EOF
chmod +x "$work/one.sh"

total=$(wc -l < "$work/cases")
echo "sweep: $(wc -l < "$work/counts") digit counts from $(head -1 "$work/counts") to $(tail -1 "$work/counts"), $total runs, $jobs at a time"
start=$(date +%s)
xargs -P "$jobs" -L 1 "$work/one.sh" "$work" < "$work/cases" > "$work/results" || true
[ -n "$SWEEP_LOG" ] && sort -k2 "$work/results" > "$SWEEP_LOG"
grep '^FAIL' "$work/results" || true
failed=$(grep -c '^FAIL' "$work/results" || true)
refused=$(grep -c ' refused$' "$work/results" || true)
echo "sweep done in $(( $(date +%s) - start )) s: $total runs, $failed failed, $refused refused below the offered rows"
[ "$failed" = 0 ]
