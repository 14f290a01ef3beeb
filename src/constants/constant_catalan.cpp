// Catalan's constant by Guillera's series
//   G = 1/64 sum_{n>=1} 256^n (580n^2 - 184n + 15) / (n^3 (2n-1) C(6n,3n) C(6n,4n) C(4n,2n))
// (2.26 digits a term), checked by Lupas's
//   G = 1/64 sum_{n>=1} (-1)^(n-1) 256^n (40n^2 - 24n + 3) (2n)!^3 n!^2 / (n^3 (2n-1) (4n)!^2)
// (0.60 digits a term).
#include <cmath>

#include "constants/classical_constants.h"
#include "constants/hypergeometric.h"

namespace {
// With m = n - 1: ratio 32 m^3 (2m-1) / (9 (6m+1)^2 (6m+5)^2), first term 1/450.
SeriesFactors CubeP(double i) { return {5, {32, i, i, i, 2 * i - 1}}; }
SeriesFactors GuilleraQ(double i) { return {5, {9, 6 * i + 1, 6 * i + 1, 6 * i + 5, 6 * i + 5}}; }
// Ratio -32 m^3 (2m-1) / ((4m+1)^2 (4m+3)^2), first term 1/18.
SeriesFactors LupasQ(double i) { return {4, {4 * i + 1, 4 * i + 1, 4 * i + 3, 4 * i + 3}}; }

const HypergeometricSeries Guillera{.firstDenominator = 450,
                                    .p = CubeP,
                                    .q = GuilleraQ,
                                    .a = {411, 976, 580},
                                    .digitsPerTerm = std::log10(182.25)};
const HypergeometricSeries Lupas{.firstDenominator = 18,
                                 .p = CubeP,
                                 .q = LupasQ,
                                 .a = {19, 56, 40},
                                 .alternating = true,
                                 .digitsPerTerm = std::log10(4.0)};
}  // namespace

double ComputeCatalanInMemory(FFTWorkspace& w, double digitCount, BigInt& result) {
  return SeriesInResultLayout(w, Guillera, digitCount, result);
}

double CheckCatalan(FFTWorkspace& w, double digitCount, const BigInt& catalan, double integral) {
  return WrongDigitsAgainstSeries(w, Lupas, digitCount, catalan, integral);
}

ConstantSeries SeriesOfCatalan() { return {&Guillera, &Lupas, false}; }
