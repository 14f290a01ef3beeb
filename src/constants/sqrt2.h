// The square root of 2, computed by the Newton inverse square root and
// checked by squaring the result: the square of a right root reads
// 1.999...9 or 2.000...0 down to its last limbs.
#pragma once
#include <cstdint>

#include "bignum/bigint.h"
#include "disk/disk_workspace.h"
#include "disk/diskint.h"
#include "fft/fft.h"

// Computes sqrt(2) to digitCount digits in memory; result receives its
// fraction limbs (limb _N - 1 holds the first twelve digits after the point).
// Prints the check of the square; returns 1 when the root was found right.
// The result owns its block (_Block), which the caller releases.
int ComputeSqrt2InMemory(FFTWorkspace& w, double digitCount, BigInt& result);

// The limb that every limb below the top of the square must equal:
// 999999999999 below a top limb of 1 (1.999...), 0 otherwise (2.000...).
double SquarePatternLimb(double topLimb);
// 12 times the index of the highest limb of y, from y._N - 2 down to limb 1,
// that breaks the pattern; 0 when none does.
double WrongDigitsOfSquare(const BigInt& y);
// Prints the outcome of the check; a count of at most 12 (only the lowest
// limb differs) is still right. Returns 1 when right, 0 otherwise.
int ReportSqrt2Check(double wrongDigits);

// The same in the disk modes, with the root in the files of "A" and its work
// space and square in those of "B" (deleted at the end). result receives the
// fraction limbs of the root and keeps the files of "A". Returns 1 when the
// root was found right.
int ComputeSqrt2OnDisk(DiskWorkspace& dw, double digitCount, DiskInt& result);
