// Apery's constant by the Amdeberhan-Zeilberger series
//   zeta(3) = 1/64 sum (-1)^k (205k^2 + 250k + 77) (k!)^10 / ((2k+1)!)^5
// (3.01 digits a term), checked by Amdeberhan's
//   zeta(3) = 1/4 sum_{n>=1} (-1)^(n-1) (56n^2 - 32n + 5) / ((2n-1)^2 n^3 C(3n,n) C(2n,n))
// (1.43 digits a term).
#include <cmath>
#include <cstdlib>

#include "constants/classical_constants.h"
#include "constants/hypergeometric.h"

namespace {
// Term ratio k^5 / (32 (2k+1)^5).
SeriesFactors FastP(double i) { return {5, {i, i, i, i, i}}; }
SeriesFactors FastQ(double i) {
  const double o = 2 * i + 1;
  return {6, {32, o, o, o, o, o}};
}
// Term ratio (with m = n - 1) m^3 (2m-1)^2 / ((3m+3)(3m+2)(3m+1)(2m+1)^2).
SeriesFactors SecondP(double i) { return {5, {i, i, i, 2 * i - 1, 2 * i - 1}}; }
SeriesFactors SecondQ(double i) { return {5, {3 * i + 3, 3 * i + 2, 3 * i + 1, 2 * i + 1, 2 * i + 1}}; }

HypergeometricSeries Fast() {
  HypergeometricSeries s;
  s.firstDenominator = 64;
  s.p = FastP;
  s.q = FastQ;
  s.a[0] = 77;
  s.a[1] = 250;
  s.a[2] = 205;
  s.alternating = true;
  s.digitsPerTerm = std::log10(1024.0);
  return s;
}

HypergeometricSeries Second() {
  HypergeometricSeries s;
  s.firstDenominator = 24;
  s.p = SecondP;
  s.q = SecondQ;
  s.a[0] = 29;
  s.a[1] = 80;
  s.a[2] = 56;
  s.alternating = true;
  s.digitsPerTerm = std::log10(27.0);
  return s;
}
}  // namespace

double ComputeZeta3InMemory(FFTWorkspace& w, double digitCount, BigInt& result) {
  const int32_t limbs = ConstantPrecisionLimbs(digitCount);
  SumHypergeometric(w, Fast(), digitCount, limbs, result);
  return ToFractionLayout(result, limbs);
}

double CheckZeta3(FFTWorkspace& w, double digitCount, const BigInt& zeta3, double integral) {
  const int32_t limbs = ConstantPrecisionLimbs(digitCount);
  BigInt second;
  SumHypergeometric(w, Second(), digitCount, limbs, second);
  const double secondIntegral = ToFractionLayout(second, limbs);
  const double wrong = WrongDigitsBetween(zeta3, integral, second, secondIntegral, digitCount);
  std::free(second._Block);
  return wrong;
}
