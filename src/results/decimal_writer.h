// The decimal text of a result: the fraction digits of pi or sqrt(2), top
// limb first, in groups of ten digits and lines of one hundred with a line
// counter, appended to the result file after the run report.
#pragma once

#include "bignum/bigint.h"
#include "disk/diskint.h"

// Writes digitCount digits (rounded up to an even count: digits go in pairs)
// of x, whose limb _N - 1 holds the first twelve digits after the point.
// append != 0 appends to fileName, otherwise the file is created anew.
void WriteBigIntDigits(const BigInt& x, double digitCount, const char* fileName, int append);
// The same for a number in disk files, read 8000 limbs at a time from the top.
void WriteDiskIntDigits(const DiskInt& x, double digitCount, const char* fileName, int append);
