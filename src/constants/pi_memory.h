// Pi in the standard mode: the series summed in steps from the last to the
// first, the quotient Q / (S Q), the inverse square root of the series'
// constant and one final product, all in memory.
#pragma once
#include <cstdint>

#include "bignum/bigint.h"
#include "constants/check_report.h"
#include "fft/fft.h"

// Computes pi to digitCount digits with the series of formula (0 Chudnovsky, 1 Ramanujan),
// in the FFT workspace w, built for the largest length N. result receives
// the fraction limbs of pi (the integral part 3 is left out): limb _N - 1
// holds the first twelve digits after the point. The result owns X's block
// (its _Block), which the caller releases when it is done with the digits.
// The checks of the stages go into checks (a failure is fatal when it is null).
void ComputePiInMemory(FFTWorkspace& w, int32_t N, double digitCount, int32_t formula, BigInt& result,
                       CheckReport* checks = nullptr);
