#!/bin/bash
# estimate_accuracy.sh [TORVEX_BINARY] [DIGITS...]
# Runs `torvex run pi DIGITS --json` in each mode (default 10^7 and 10^8 digits; MODES overrides the
# list of modes; THREADS the thread count, default 1) and prints, from the summary's time_left_estimates, the time left the progress
# display estimated at a quarter and at half of the run against the time the run then took.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
torvex=$(realpath "${1:-$here/../build/torvex}")
shift || true
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(1e7 1e8)
modes=${MODES:-memory basic advanced}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-8s %-9s %9s | %-28s | %-28s\n' digits mode seconds "at 1/4: estimated / actual" "at 1/2: estimated / actual"
for d in "${sizes[@]}"; do
  for m in $modes; do
    "$torvex" run pi "$d" --mode "$m" --threads "${THREADS:-1}" --json --quiet --compressed --dir "$work/$m-$d" >"$work/summary.json"
    python3 - "$work/summary.json" "$d" "$m" <<'PY'
import json, sys
j = json.load(open(sys.argv[1]))
cells = []
for e in j["time_left_estimates"]:
    error = (e["estimated_left"] - e["actual_left"]) / e["actual_left"] * 100 if e["actual_left"] > 0 else 0
    cells.append(f'{e["estimated_left"]:7.1f} s / {e["actual_left"]:7.1f} s {error:+5.0f}%')
print(f'{sys.argv[2]:8s} {sys.argv[3]:9s} {j["seconds"]:9.1f} | ' + " | ".join(cells))
PY
    rm -rf "${work:?}/$m-$d"
  done
done
