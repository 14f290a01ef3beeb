// The compressed result: nine decimal digits to a little-endian 32-bit
// integer, two integers to an 8-byte element of a DiskInt's files, written
// top piece first, and the "-info" companion file with the digit count.
#pragma once
#include <cstdint>

#include "disk/diskint.h"

// Limbs read per piece: a multiple of 3, so only the lowest piece needs
// zero limbs below it to make whole groups.
constexpr int32_t CompressPieceLimbs = 7998;

// w0 least significant, w2 most: the 36 digits w2 w1 w0 as four 9-digit
// integers, most significant first, into g[0..3].
void PackThreeLimbs(double w0, double w1, double w2, uint32_t g[4]);

// Writes every limb of source (a fraction, top limb first in digit order)
// through target (an empty record named "Pi" or "Sqrt2") and the companion
// file target._Name + "-info" holding digitCount, with the block checksums
// in target._Name + "-sums" (results/block_sums.h).
void WriteCompressedResult(const DiskInt& source, double digitCount, DiskInt& target);
