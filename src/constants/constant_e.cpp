// e = sum 1/k!, checked by 1/e = sum (-1)^k / k! and the product of the two.
#include <cmath>
#include <cstdlib>

#include "bignum/bigint_multiply.h"
#include "constants/classical_constants.h"
#include "constants/hypergeometric.h"

namespace {
SeriesFactors OneFactor(double v) {
  SeriesFactors f;
  f.count = 1;
  f.f[0] = v;
  return f;
}
// The factors 1, 2, 3, ... multiply up to k!, the denominator of term k.
SeriesFactors FactorialQ(double i) { return OneFactor(i); }
// 1/e = 1/2! - 1/3! + 1/4! - ...: the terms 1 - 1 that open the sum cancel.
SeriesFactors ShiftedFactorialQ(double i) { return OneFactor(i + 2); }

const HypergeometricSeries ESeries{.q = FactorialQ, .factorialRatio = true};
// Starting from 1/2, the factors 3, 4, ... give 1/2 - 1/6 + 1/24 - ..., already 0.375 after three
// terms against 1/e = 0.3679.
const HypergeometricSeries InverseESeries{
    .firstDenominator = 2, .q = ShiftedFactorialQ, .alternating = true, .factorialRatio = true};
}  // namespace

double ComputeEInMemory(FFTWorkspace& w, double digitCount, BigInt& result) {
  return SeriesInResultLayout(w, ESeries, digitCount, result);
}

// If the inverse is off by d, the product minus 1 is about e times d, so an error in either factor
// shows up at nearly its own size and WrongDigitsOfDifference can count digits from it.
double CheckE(FFTWorkspace& w, double digitCount, const BigInt& e, double integral) {
  const int32_t limbs = ConstantPrecisionLimbs(digitCount);
  BigInt inverse, value, product;
  SumHypergeometric(w, InverseESeries, digitCount, limbs, inverse);
  WithIntegralPart(e, integral, value, 0);
  NewBigInt(product, limbs + 4);
  product._Alloc = limbs + 2;
  TopMulBigInt(w, value, inverse, product);
  // Rounding can leave the product on either side of 1; the subtraction copes with a missing unit
  // limb.
  SubtractWholeNumber(product, 1);
  const double wrong = WrongDigitsOfDifference(product, digitCount);
  for (BigInt* x : {&inverse, &value, &product}) std::free(x->_Block);
  return wrong;
}

ConstantSeries SeriesOfE() { return {&ESeries, &InverseESeries, true}; }
