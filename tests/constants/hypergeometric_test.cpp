#include "constants/hypergeometric.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "control/engine_setup.h"
#include "support/limbs.h"

namespace {
// A record with a block of its own (DivideToPrecision replaces x's block).
BigInt Owned(const std::vector<double>& limbs, int32_t capacity, int32_t offset) {
  BigInt x;
  NewWorkBigInt(x, capacity);
  std::memcpy(x._Digits, limbs.data(), sizeof(double) * limbs.size());
  x._N = int32_t(limbs.size());
  x._Offset = offset;
  return x;
}

struct Case {
  int32_t fft, limbs, nx, nd;
  int kind;  // 0 random, 1 x a multiple of d, 2 a multiple less one, 3 plus one
};
}  // namespace

// x / d to `limbs` limbs against GMP's quotient at the result's last limb:
// random operands with runs of zero and of the largest limb, numerators and
// divisors shorter and longer than the precision, and numerators on either
// side of an exact multiple of the divisor, whose remainder after the
// half-length quotient is zero or of either sign. Both the one-transform
// shapes and short transforms (products in pieces and slices).
TEST(DivideToPrecision, QuotientsAgainstGmp) {
  const Case cases[] = {
      {1024, 40, 40, 40, 0},      {1024, 40, 12, 40, 0},        {1024, 301, 301, 301, 0},
      {1024, 301, 301, 500, 0},   {1024, 301, 301, 120, 0},     {1024, 301, 361, 120, 0},
      {1024, 1000, 990, 1000, 0}, {65536, 3001, 3001, 3001, 0}, {65536, 3001, 2000, 3001, 0},
      {1024, 301, 0, 120, 1},     {1024, 1000, 0, 400, 2},      {65536, 3001, 0, 1500, 3},
      {65536, 3001, 0, 3001, 1},
  };
  std::mt19937_64 rng(16);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fft " << c.fft << " limbs " << c.limbs << " x " << c.nx << " d " << c.nd
                                    << " kind " << c.kind);
    RunEngineRecord engine;
    InitStandardMode(engine, c.fft);
    const std::vector<double> dl = RandomLimbs(rng, c.nd, BigIntBase);
    mpz_class dv = LimbsValue(dl.data(), c.nd, BigIntBase);
    std::vector<double> xl;
    if (c.kind == 0) {
      xl = RandomLimbs(rng, c.nx, BigIntBase);
    } else {
      // x = d k (+ -1 or +1) for a k of about the length of d.
      const std::vector<double> kl = RandomLimbs(rng, c.limbs - c.nd / 2, BigIntBase);
      mpz_class xv = dv * LimbsValue(kl.data(), int32_t(kl.size()), BigIntBase) + (c.kind == 2 ? -1 : c.kind == 3);
      xl = LimbsOf(xv, BigIntBase);
    }
    const int32_t nx = int32_t(xl.size());
    BigInt x = Owned(xl, std::max(nx, c.limbs) + 4, -7);
    BigInt d = Owned(dl, c.nd, 5);
    // The operands as DivideToPrecision reads them: their top `limbs` limbs.
    const int32_t cutX = std::max(0, nx - c.limbs), cutD = std::max(0, c.nd - c.limbs);
    const mpz_class xv = LimbsValue(xl.data() + cutX, nx - cutX, BigIntBase);
    dv = LimbsValue(dl.data() + cutD, c.nd - cutD, BigIntBase);
    DivideToPrecision(engine.FFT.Work, x, d, c.limbs);
    ASSERT_LE(x._N, c.limbs);
    EXPECT_GE(x._N, c.limbs - 1);
    // x B^(cutX - 7) / (d B^(cutD + 5)) read at the result's offset.
    const int64_t shift = cutX - 7 - int64_t(cutD) - 5 - x._Offset;
    ASSERT_GE(shift, 0);
    const mpz_class exact = xv * BasePower(shift) / dv;
    const mpz_class off = LimbsValue(x._Digits, x._N, BigIntBase) - exact;
    EXPECT_LE(std::abs(mpz_get_d(off.get_mpz_t())), 8.0) << "units of the last limb";
    std::free(x._Block);
    std::free(d._Block);
  }
}
