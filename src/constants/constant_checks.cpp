/*
 * Measures how far two computations of a constant agree. WrongDigitsAgainstSeries sums a second
 * series and passes both values to WrongDigitsBetween, which restores the integral parts,
 * subtracts, and lets WrongDigitsOfDifference turn the size of the remainder into a digit count.
 * Checks by an identity build their own remainder with SubtractWholeNumber and enter at that last
 * step.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "constants/classical_constants.h"
#include "constants/hypergeometric.h"
#include "runtime/runtime.h"

double WrongDigitsOfDifference(const BigInt& difference, double digitCount) {
  BigInt d = difference;
  TrimBigInt(d);
  const double top = d._Digits[d._N - 1];
  if (d._N == 1 && top == 0.0) return 0;
  // |d| < (|top| + 1) 10^(12 t): the digits it leaves sure are those above.
  const double t = double(d._N - 1 + d._Offset);
  // With top = 5 and t = -10, sure is 120 - log10(6) = 119.2 and confirmed 109: 115 requested
  // digits give 6 wrong, 100 give none.
  const double sure = -(12.0 * t + std::log10(std::fabs(top) + 1.0));
  // The computations carry 100 guard digits; a difference reaching within
  // ten digits of the last one counts as a wrong last digit.
  const double confirmed = std::floor(sure) - 10;
  if (confirmed >= digitCount) return 0;
  // A remainder of 1 or more makes confirmed negative; the cap then reports every digit wrong, not
  // more than were asked for.
  return std::min(digitCount, std::max(1.0, digitCount - confirmed));
}

void WithIntegralPart(const BigInt& fraction, double integral, BigInt& value, int32_t extra) {
  NewBigInt(value, fraction._N + 1 + extra);
  std::memcpy(value._Digits, fraction._Digits, sizeof(double) * size_t(fraction._N));
  value._Digits[fraction._N] = integral;
  value._N = fraction._N + 1;
  value._Offset = -fraction._N;
  // An integral part of 0 leaves a zero top limb, which is trimmed here.
  TrimBigInt(value);
}

void SubtractWholeNumber(BigInt& x, double v) {
  const int32_t unit = -x._Offset;  // the limb of weight 1
  if (unit < 0) FatalError("ERROR in SubtractWholeNumber, the number has no unit limb\n");
  if (unit >= x._Alloc) FatalError("ERROR in SubtractWholeNumber, allocation too small\n");
  // A value just below the whole number, such as 0.999..., may end under its unit limb, so the gap
  // is zeroed before that limb is used.
  for (int32_t i = x._N; i <= unit; i++) x._Digits[i] = 0.0;
  x._N = std::max(x._N, unit + 1);
  x._Digits[unit] -= v;
  UpdateBigInt(x);
}

double WrongDigitsBetween(const BigInt& a, double integralA, const BigInt& b, double integralB, double digitCount) {
  BigInt x, y;
  WithIntegralPart(a, integralA, x, 2);
  WithIntegralPart(b, integralB, y, 2);
  SubstractBigInt(x, y, x);
  const double wrong = WrongDigitsOfDifference(x, digitCount);
  std::free(x._Block);
  std::free(y._Block);
  return wrong;
}

double SeriesInResultLayout(FFTWorkspace& w, const HypergeometricSeries& s, double digitCount, BigInt& result) {
  const int32_t limbs = ConstantPrecisionLimbs(digitCount);
  SumHypergeometric(w, s, digitCount, limbs, result);
  return ToFractionLayout(result, limbs);
}

double WrongDigitsAgainstSeries(FFTWorkspace& w, const HypergeometricSeries& s, double digitCount,
                                const BigInt& first, double integral) {
  BigInt second;
  const double secondIntegral = SeriesInResultLayout(w, s, digitCount, second);
  const double wrong = WrongDigitsBetween(first, integral, second, secondIntegral, digitCount);
  std::free(second._Block);
  return wrong;
}
