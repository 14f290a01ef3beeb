// Square roots of whole numbers and the golden ratio by the Newton inverse
// square root: sqrt(N) = N / sqrt(N), phi = (1 + 5 / sqrt(5)) / 2; checked by
// squaring, sqrt(N)^2 = N and phi^2 = phi + 1.
#include <cstdlib>

#include "bignum/bigint_multiply.h"
#include "bignum/bigint_newton.h"
#include "constants/classical_constants.h"
#include "constants/hypergeometric.h"

namespace {
// sqrt(N) with `limbs` fraction limbs and its integral part in the limb
// above them (offset -limbs).
void SquareRootWithIntegralPart(FFTWorkspace& w, int32_t radicand, int32_t limbs, BigInt& x) {
  BigInt work;
  NewBigInt(x, limbs + 4);
  NewBigInt(work, 2 * limbs + 8);
  work._Alloc = limbs + 4;
  x._Alloc = limbs;
  ShortSqrtInvBigInt(w, radicand, x, work);
  x._Alloc = limbs + 2;
  ShortMulBigInt(x, radicand, x);
  std::free(work._Block);
}

// value^2 - linear value - c, value the fraction with its integral part:
// zero up to the rounding of the square when value is the right root.
double WrongDigitsOfQuadratic(FFTWorkspace& w, const BigInt& fraction, double integral, int32_t linear, double c,
                              double digitCount) {
  const int32_t limbs = fraction._N;
  BigInt value, square;
  WithIntegralPart(fraction, integral, value, 2);
  NewBigInt(square, limbs + 6);
  square._Alloc = limbs + 3;
  TopSquareBigInt(w, value, square);
  for (int32_t k = 0; k < linear; k++) SubstractBigInt(square, value, square);
  SubtractWholeNumber(square, c);
  const double wrong = WrongDigitsOfDifference(square, digitCount);
  std::free(value._Block);
  std::free(square._Block);
  return wrong;
}
}  // namespace

double ComputeSquareRootInMemory(FFTWorkspace& w, int32_t radicand, double digitCount, BigInt& result) {
  const int32_t limbs = ConstantPrecisionLimbs(digitCount);
  SquareRootWithIntegralPart(w, radicand, limbs, result);
  return ToFractionLayout(result, limbs);
}

double CheckSquareRoot(FFTWorkspace& w, int32_t radicand, double digitCount, const BigInt& root, double integral) {
  return WrongDigitsOfQuadratic(w, root, integral, 0, double(radicand), digitCount);
}

double ComputePhiInMemory(FFTWorkspace& w, double digitCount, BigInt& result) {
  const int32_t limbs = ConstantPrecisionLimbs(digitCount);
  SquareRootWithIntegralPart(w, 5, limbs, result);
  // (1 + sqrt 5) / 2: the unit limb is the top one, 2.
  result._Digits[result._N - 1] += 1;
  ShortDivBigInt(result, 2, result);
  return ToFractionLayout(result, limbs);
}

double CheckPhi(FFTWorkspace& w, double digitCount, const BigInt& phi, double integral) {
  return WrongDigitsOfQuadratic(w, phi, integral, 1, 1, digitCount);
}
