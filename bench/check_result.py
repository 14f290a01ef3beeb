#!/usr/bin/env python3
"""check_result.py RESULT_FILE REFERENCE_FILE DIGITS

Compares the digits of a Torvex decimal result file (after "Pi = 3." or
"Sqrt(2) = 1.") with an independent reference file such as the one the MPFR
peer writes ("3.1415..."), and prints the first difference if any."""
import re
import sys

result, reference, digits = sys.argv[1], sys.argv[2], int(sys.argv[3])
text = open(result).read()
marker = re.search(r"\n(Pi = 3\.|Sqrt\(2\) = 1\.)\n", text)
if not marker:
    sys.exit("no digits in " + result)
ours = "".join(re.sub(r" : \d+$", "", line).replace(" ", "")
               for line in text[marker.end():].split("\n"))
ref = open(reference).read().strip()
ref = ref[ref.index(".") + 1:]
if len(ours) < digits or len(ref) < digits:
    sys.exit(f"too few digits: result {len(ours)}, reference {len(ref)}, wanted {digits}")
for i in range(digits):
    if ours[i] != ref[i]:
        sys.exit(f"first difference at digit {i + 1}")
print(f"{digits} digits agree")
