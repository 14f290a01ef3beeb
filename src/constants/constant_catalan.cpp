// Catalan's constant by Guillera's series
//   G = 1/64 sum_{n>=1} 256^n (580n^2 - 184n + 15) / (n^3 (2n-1) C(6n,3n) C(6n,4n) C(4n,2n))
// (2.26 digits a term), checked by Lupas's
//   G = 1/64 sum_{n>=1} (-1)^(n-1) 256^n (40n^2 - 24n + 3) (2n)!^3 n!^2 / (n^3 (2n-1) (4n)!^2)
// (0.60 digits a term).
#include <cmath>
#include <cstdlib>

#include "constants/classical_constants.h"
#include "constants/hypergeometric.h"

namespace {
// With m = n - 1: ratio 32 m^3 (2m-1) / (9 (6m+1)^2 (6m+5)^2), first term 1/450.
SeriesFactors CubeP(double i) { return {5, {32, i, i, i, 2 * i - 1}}; }
SeriesFactors GuilleraQ(double i) { return {5, {9, 6 * i + 1, 6 * i + 1, 6 * i + 5, 6 * i + 5}}; }
// Ratio -32 m^3 (2m-1) / ((4m+1)^2 (4m+3)^2), first term 1/18.
SeriesFactors LupasQ(double i) { return {4, {4 * i + 1, 4 * i + 1, 4 * i + 3, 4 * i + 3}}; }

HypergeometricSeries Guillera() {
  HypergeometricSeries s;
  s.firstDenominator = 450;
  s.p = CubeP;
  s.q = GuilleraQ;
  s.a[0] = 411;
  s.a[1] = 976;
  s.a[2] = 580;
  s.digitsPerTerm = std::log10(182.25);
  return s;
}

HypergeometricSeries Lupas() {
  HypergeometricSeries s;
  s.firstDenominator = 18;
  s.p = CubeP;
  s.q = LupasQ;
  s.a[0] = 19;
  s.a[1] = 56;
  s.a[2] = 40;
  s.alternating = true;
  s.digitsPerTerm = std::log10(4.0);
  return s;
}
}  // namespace

double ComputeCatalanInMemory(FFTWorkspace& w, double digitCount, BigInt& result) {
  const int32_t limbs = ConstantPrecisionLimbs(digitCount);
  SumHypergeometric(w, Guillera(), digitCount, limbs, result);
  return ToFractionLayout(result, limbs);
}

double CheckCatalan(FFTWorkspace& w, double digitCount, const BigInt& catalan, double integral) {
  const int32_t limbs = ConstantPrecisionLimbs(digitCount);
  BigInt second;
  SumHypergeometric(w, Lupas(), digitCount, limbs, second);
  const double secondIntegral = ToFractionLayout(second, limbs);
  const double wrong = WrongDigitsBetween(catalan, integral, second, secondIntegral, digitCount);
  std::free(second._Block);
  return wrong;
}
