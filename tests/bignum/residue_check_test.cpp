// Residues modulo 2^61 - 1 of limb numbers, against GMP.
#include "bignum/residue_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "fft/fft_convolution.h"
#include "fft/fft_dispatch.h"
#include "runtime/threads.h"
#include "support/limbs.h"

namespace {

mpz_class Mod(const mpz_class& v) {
  const mpz_class prime(std::to_string(ResiduePrime));
  mpz_class m = v % prime;
  return m < 0 ? m + prime : m;
}

// f on both vector widths of the limb sums (pairs of limbs, and fours with
// AVX2 where the processor has it).
template <class F>
void OnEveryVectorPath(F f) {
  const fftk::VectorPath initial = fftk::ActiveVectorPath();
  for (fftk::VectorPath path : {fftk::VectorPath::SSE2, fftk::VectorPath::AVX2}) {
    if (!fftk::SelectVectorPath(path)) continue;
    SCOPED_TRACE(path == fftk::VectorPath::AVX2 ? "AVX2" : "SSE2");
    f();
  }
  fftk::SelectVectorPath(initial);
}

// Residues of limb numbers of either sign and any offset, against GMP.
TEST(Residues, OfBigIntAndSmallIntAgainstGMP) {
  const mpz_class prime(std::to_string(ResiduePrime));
  std::mt19937_64 random(7);
  for (int32_t n : {1, 2, 17, 3000}) {
    std::vector<double> limbs(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; i++)
      limbs[size_t(i)] = i % 5 == 0 ? 999999999999.0 : (i % 7 == 0 ? 0.0 : double(random() % 1000000000000u));
    for (int32_t offset : {0, 3, -5}) {
      for (double top : {limbs.back(), -1.0}) {
        std::vector<double> v = limbs;
        v.back() = top;
        BigInt x = MakeBigInt(v, n);
        x._Offset = offset;
        // For a negative offset the residue times B^-offset is that of the limbs.
        mpz_class value = LimbsValue(v.data(), n, BigIntBase), scale = 1;
        mpz_ui_pow_ui(scale.get_mpz_t(), 1000000000000u, unsigned(std::abs(offset)));
        mpz_class r(std::to_string(ResidueOfBigInt(x)));
        if (offset >= 0)
          EXPECT_EQ(r, Mod(value * scale)) << n << " " << offset;
        else
          EXPECT_EQ(Mod(r * scale), Mod(value)) << n << " " << offset;
      }
    }
    std::vector<double> small(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; i++) small[size_t(i)] = double(random() % 1000000u);
    SmallInt y = MakeSmallInt(small, n);
    EXPECT_EQ(mpz_class(std::to_string(ResidueOfSmallInt(y))), Mod(LimbsValue(small.data(), n, SmallIntBase)));
  }
}

// The residue of the limbs at or above a weight, from the whole number's:
// cuts below the number, inside it nearer either end, and above it.
TEST(Residues, AboveAWeightAgainstGMP) {
  std::mt19937_64 random(5);
  const std::vector<double> limbs = RandomLimbs(random, 900, BigIntBase);
  const int32_t offset = -40;
  BigInt x = MakeBigInt(limbs, 900, offset);
  const uint64_t whole = ResidueOfBigInt(x);
  for (int32_t from : {-100, -40, -39, 100, 700, 859, 860, 900}) {
    const int32_t below = std::min(std::max(from - offset, 0), 900);
    // The kept limbs' value at weight B^w, w = offset + below: r B^-w for a
    // negative w must give the value of their limbs, r for another one that
    // value times B^w.
    const int32_t w = offset + below;
    const mpz_class value = LimbsValue(limbs.data() + below, 900 - below, BigIntBase);
    mpz_class scale;
    mpz_ui_pow_ui(scale.get_mpz_t(), 1000000000000u, unsigned(std::abs(w)));
    const mpz_class r(std::to_string(ResidueAboveWeight(x, from, whole)));
    if (w < 0)
      EXPECT_EQ(Mod(r * scale), Mod(value)) << from;
    else
      EXPECT_EQ(r, Mod(value * scale)) << from;
  }
}

// Long numbers go by blocks, possibly at once: the same residue for every
// thread count as a plain scan over the limbs, onto a value above them too.
TEST(Residues, OfLongNumbersByBlocksForEveryThreadCount) {
  std::mt19937_64 random(11);
  const int32_t saved = ThreadCount();
  for (int64_t n : {int64_t(1) << 18, (int64_t(1) << 19) + 12345}) {
    std::vector<double> limbs(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; i++) {
      const int64_t run = (i / 5000) % 4;  // runs of 0 and of the largest limb
      limbs[size_t(i)] = run == 1 ? 0.0 : run == 2 ? 999999999999.0 : double(random() % 1000000000000u);
    }
    for (uint64_t above : {uint64_t(0), uint64_t(123456789)}) {
      uint64_t plain = above;
      for (int64_t i = n - 1; i >= 0; i--)
        plain = AddResidue(MulResidue(plain, 1000000000000u), uint64_t(limbs[size_t(i)]));
      OnEveryVectorPath([&] {
        for (int32_t threads : {1, 2, 3, 8}) {
          SetThreadCount(threads);
          EXPECT_EQ(ResidueOfLimbs(limbs.data(), n, 1000000000000u, above), plain) << n << " limbs, " << threads;
        }
      });
    }
  }
  SetThreadCount(saved);
}

// A limb that is no integer (a fraction, beyond 2^63, not a number) changes
// the residue as a wrong integer would, without a conversion that overflows.
TEST(Residues, OfLimbsThatAreNoIntegers) {
  const uint64_t right = ResidueOfLimb(123456789012.0);
  for (double bad : {123456789012.0 + 1.0 / 1024, 1e300, -1e300, double(INFINITY), std::nan("")})
    EXPECT_NE(ResidueOfLimb(bad), right) << bad;
  EXPECT_EQ(ResidueOfLimb(-1.0), ResiduePrime - 1);
  // So in a whole number, where limbs that are integers take a faster path.
  OnEveryVectorPath([] {
    std::vector<double> limbs(3001, 123456789012.0);
    const uint64_t whole = ResidueOfLimbs(limbs.data(), 3001, 1000000000000u);
    // Every lane of the pairs and fours the fast paths take, and the limb past them.
    for (size_t at : {size_t(1700), size_t(1701), size_t(1702), size_t(1703), size_t(3000)}) {
      for (double bad : {123456789012.0 + 0.5, 1e300, -1e300, double(INFINITY), std::nan("")}) {
        limbs[at] = bad;
        EXPECT_NE(ResidueOfLimbs(limbs.data(), 3001, 1000000000000u), whole) << bad << " at " << at;
      }
      limbs[at] = 123456789012.0;
    }
  });
  EXPECT_EQ(MulResidue(PowResidue(1000000000000u, -3), PowResidue(1000000000000u, 3)), 1u);
}

// Limbs of 12 digits are summed a chunk at a time as wide products by the
// base's powers, with one reduction: integers up to 2^51 in magnitude take
// that path (whole chunks of the largest of them, of either sign, at the
// bound of the sums), larger ones the general conversion; both against GMP.
TEST(Residues, OfLimbsAtTheEdgesOfTheWideSums) {
  const double edge = 2251799813685247.0;  // 2^51 - 1
  const double cases[] = {edge, -edge, edge + 1, -(edge + 1), 4503599627370498.0, -1.0, 999999999999.0};
  OnEveryVectorPath([&] {
  for (double value : cases) {
    for (int32_t n : {2048, 2501, 2503}) {  // whole chunks of 1024 limbs, and parts past the pairs and fours
      std::vector<double> limbs(static_cast<size_t>(n), value);
      limbs[7] = 0.0;
      limbs[1500] = 123456789012.0;
      mpz_class v = 0, limb;
      for (int32_t i = n - 1; i >= 0; i--) {
        mpz_set_d(limb.get_mpz_t(), limbs[size_t(i)]);
        v = v * 1000000000000u + limb;
      }
      EXPECT_EQ(mpz_class(std::to_string(ResidueOfLimbs(limbs.data(), n, 1000000000000u))), Mod(v))
          << value << ", " << n << " limbs";
    }
  }
  });
}

// The windowed residue of a truncated product (the outputs t >= 3K of the
// convolution of the factors' four-digit pieces, as the transforms split
// them) against the sum itself in GMP: windows below, across and above the
// blocks the sum is formed in, factors with runs of 0 and of the largest
// limb, doubled limbs as the square's pieces have them, and a limb beyond
// any in a run, whose blocks take the general conversion.
TEST(Residues, OfWindowedProductsAgainstGMP) {
  const int32_t saved = ThreadCount();
  std::mt19937_64 random(11);
  struct Case {
    int32_t na, nb;
    bool doubled, large = false;
  };
  for (const Case& c : {Case{700, 2600, false}, Case{2300, 2300, false}, Case{1500, 2100, true},
                        Case{1100, 1900, false, true}}) {
    std::vector<double> a = RandomLimbs(random, c.na, 1e12), b = RandomLimbs(random, c.nb, 1e12);
    if (c.doubled)
      for (int32_t i = 0; i + 1 < c.na; i++) a[size_t(i)] *= 2;
    if (c.large) a[size_t(c.na / 2)] = 4503599627370496.0;  // 2^52
    std::vector<double> pa(3 * size_t(c.na)), pb(3 * size_t(c.nb));
    SplitLimbs(a.data(), c.na, pa.data());
    SplitLimbs(b.data(), c.nb, pb.data());
    std::vector<int64_t> conv(pa.size() + pb.size(), 0);
    for (size_t i = 0; i < pa.size(); i++)
      for (size_t j = 0; j < pb.size(); j++) conv[i + j] += int64_t(pa[i]) * int64_t(pb[j]);
    const uint64_t resA = ResidueOfLimbs(a.data(), c.na, 1000000000000u), resB = ResidueOfLimbs(b.data(), c.nb, 1000000000000u);
    for (int32_t K : {0, 1, 5, 511, 1025, c.na, (c.na + c.nb) / 2, c.na + c.nb - 2}) {
      mpz_class sum = 0;
      for (size_t t = conv.size(); t-- > 3 * size_t(K);) sum = sum * 10000 + mpz_class(std::to_string(conv[t]));
      sum *= BasePower(K);  // the outputs from t = 3K weigh 10^(4t)
      // The blocks of the sum may run at once: every thread count.
      for (int32_t threads : {1, 2, 3, 8}) {
        SetThreadCount(threads);
        EXPECT_EQ(mpz_class(std::to_string(WindowedProductResidue(a.data(), c.na, resA, b.data(), c.nb, resB, K))),
                  Mod(sum))
            << c.na << " by " << c.nb << (c.doubled ? " doubled" : "") << (c.large ? " large" : "") << ", K = " << K << ", " << threads << " threads";
      }
    }
  }
  SetThreadCount(saved);
}

// A long number's residue is formed in parallel blocks: the same, and
// GMP's, for every thread count, with a value above the limbs as well.
TEST(Residues, OfLongNumbersForEveryThreadCount) {
  std::mt19937_64 random(9);
  const int32_t n = 100003;  // three blocks and a short one
  std::vector<double> limbs(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; i++)
    limbs[size_t(i)] = (i / 1000) % 3 == 0 ? 0.0 : ((i / 1000) % 3 == 1 ? 999999999999.0 : double(random() % 1000000000000u));
  const uint64_t above = 123456789u;
  mpz_class value = LimbsValue(limbs.data(), n, BigIntBase), scale;
  mpz_ui_pow_ui(scale.get_mpz_t(), 1000000000000u, unsigned(n));
  const mpz_class want = Mod(value + mpz_class(std::to_string(above)) * scale);
  for (int32_t threads : {1, 2, 3, 8}) {
    SetThreadCount(threads);
    EXPECT_EQ(mpz_class(std::to_string(ResidueOfLimbs(limbs.data(), n, 1000000000000u, above))), want) << threads;
  }
  SetThreadCount(1);
}

}  // namespace
