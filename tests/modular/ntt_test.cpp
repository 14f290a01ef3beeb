/*
 * Checks the transforms modulo the special primes against slow sums formed with RefMulMod and
 * RefPowMod. The suite sets up the tables once for MaxLength, and its tests share them and the
 * working state TestWork. ForwardSubNTT and InverseSubNTT take no prime, so SelectNTTPrime has to
 * come first, while ForwardNTT and InverseNTT are given the prime's index and work in place. A
 * separate test compares the answer of NTTPrimesSuffice with what InitNTT really does.
 */
#include "modular/ntt.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "modular/modular_arithmetic.h"
#include "modular/modular_test_util.h"
#include "support/fatal.h"

namespace {

constexpr int32_t MaxLength = 1 << 21;

class NTT : public testing::Test {
 protected:
  static void SetUpTestSuite() { InitTestNTT(MaxLength, 1e6); }
  static int32_t LastPrime() { return TestTables().NPrimes - 1; }
  // Residues below p in the first nonZero places and zeros after them; a negative nonZero fills
  // all n.
  std::vector<double> Random(int32_t n, double p, int32_t nonZero = -1) {
    std::vector<double> v(n, 0.0);
    if (nonZero < 0) nonZero = n;
    for (int32_t i = 0; i < nonZero; i++) v[i] = double(rng_() % uint64_t(p));
    return v;
  }
  // Primitive n-th root of prime j, independent of the engine's squarings.
  static double Root(int32_t n, int32_t j) {
    // The table root has order MaxLength, so its power MaxLength / n has order n: for n = 256 the
    // exponent is 2^21 / 2^8 = 8192. The division must be exact, so n has to be a power of two up
    // to MaxLength.
    return RefPowMod(TestTables().SpecialPrimes.root[j], uint64_t(MaxLength / n), TestTables().SpecialPrimes.p[j]);
  }
  // sum in[i] * w^(i*m), natural order.
  static std::vector<double> DirectTransform(const std::vector<double>& in, double w, double p) {
    size_t n = in.size();
    std::vector<double> out(n);
    for (size_t m = 0; m < n; m++) {
      double step = RefPowMod(w, m, p), wm = 1;
      unsigned __int128 s = 0;
      for (size_t i = 0; i < n; i++) {
        // The terms, each below p, add up unreduced in 128 bits, so one remainder at the end is
        // enough.
        s += (unsigned __int128)(uint64_t)RefMulMod(in[i], wm, p);
        wm = RefMulMod(wm, step, p);
      }
      out[m] = double(uint64_t(s % (uint64_t)p));
    }
    return out;
  }
  std::mt19937_64 rng_{2024};
};

TEST_F(NTT, SmallTransformsMatchADirectEvaluation) {
  for (int32_t j : {0, LastPrime()}) {
    SelectNTTPrime(TestWork, j);
    double p = TestTables().SpecialPrimes.p[j];
    for (int32_t n : {8, 16, 64, 256}) {
      SCOPED_TRACE(testing::Message() << "prime " << j << " n=" << n);
      std::vector<double> in = Random(n, p), out(n);
      double w = Root(n, j);
      ForwardSubNTT(TestWork, in.data(), n, out.data());
      EXPECT_EQ(out, DirectTransform(in, w, p));
      InverseSubNTT(TestWork, in.data(), n, out.data());
      // As w^n = 1, w^(n-1) is the inverse of w. The expected sums are not divided by n, so this
      // sub-transform must be unscaled, unlike InverseNTT.
      EXPECT_EQ(out, DirectTransform(in, RefPowMod(w, n - 1, p), p));
    }
  }
}

TEST_F(NTT, ForwardOutputIsTheTransposedNaturalTransform) {
  for (int32_t N : {64, 128, 512, 2048}) {
    int32_t j = N == 128 ? LastPrime() : 0;
    double p = TestTables().SpecialPrimes.p[j];
    int32_t b, R;
    NTTShape(N, b, R);
    SCOPED_TRACE(testing::Message() << "N=" << N << " b=" << b << " R=" << R);
    EXPECT_EQ(b * R, N);
    EXPECT_GE(b, R);
    std::vector<double> x = Random(N, p), data = x;
    ForwardNTT(TestWork, data.data(), N, j);
    std::vector<double> X = DirectTransform(x, Root(N, j), p);
    // With N = 128, b = 16 and R = 8, the place 1 + 2 * 8 = 17 must hold coefficient 2 + 16 * 1 =
    // 18.
    for (int32_t m1 = 0; m1 < R; m1++)
      for (int32_t m2 = 0; m2 < b; m2++) ASSERT_EQ(data[m1 + m2 * R], X[m2 + b * m1]) << m1 << "," << m2;
  }
  int32_t b, R;
  NTTShape(128, b, R);
  EXPECT_EQ(b, 16);
  EXPECT_EQ(R, 8);
}

TEST_F(NTT, ImpulseAndConstantArrays) {
  const int32_t N = 1024;
  double p = TestTables().SpecialPrimes.p[0];
  std::vector<double> impulse(N, 0.0);
  impulse[0] = 1;
  ForwardNTT(TestWork, impulse.data(), N, 0);
  EXPECT_EQ(impulse, std::vector<double>(N, 1.0));
  std::vector<double> ones(N, 1.0), expected(N, 0.0);
  // Coefficient 0 is the plain sum of the N ones, and the transposed order leaves it at place 0.
  // The inverse must bring back ones, not N, so it includes the division by N.
  expected[0] = N;
  ForwardNTT(TestWork, ones.data(), N, 0);
  EXPECT_EQ(ones, expected);
  InverseNTT(TestWork, ones.data(), N, 0);
  EXPECT_EQ(ones, std::vector<double>(N, 1.0));
  (void)p;
}

TEST_F(NTT, InverseUndoesForwardAtEveryScale) {
  // Each of the two long lengths once: the full length uses the table root
  // itself, half of it the root squared once.
  for (int32_t j : {0, LastPrime()}) {
    double p = TestTables().SpecialPrimes.p[j];
    for (int32_t N : {64, 128, 4096, j == 0 ? MaxLength : MaxLength / 2}) {
      SCOPED_TRACE(testing::Message() << "prime " << j << " N=" << N);
      std::vector<double> x = Random(N, p), data = x;
      ForwardNTT(TestWork, data.data(), N, j);
      // Without this, a pair of transforms that both did nothing would pass.
      EXPECT_NE(data, x);
      InverseNTT(TestWork, data.data(), N, j);
      ASSERT_EQ(data, x);
    }
  }
}

TEST_F(NTT, PointwiseProductGivesTheAcyclicConvolution) {
  struct Case { int32_t N, la, lb, prime; };
  // In each case la + lb - 1 is at most N, so no term wraps round; 100 + 157 - 1 = 256 fills the
  // array exactly.
  for (Case c : {Case{64, 1, 64, 0}, Case{256, 100, 157, 0}, Case{256, 128, 129, 9}, Case{4096, 2000, 2097, 9},
                 Case{1 << 14, 300, 200, 9}}) {
    SCOPED_TRACE(testing::Message() << "N=" << c.N << " la=" << c.la << " lb=" << c.lb);
    double p = TestTables().SpecialPrimes.p[c.prime];
    std::vector<double> a = Random(c.N, p, c.la), b = Random(c.N, p, c.lb);
    std::vector<double> expected(c.N, 0.0);
    for (int32_t i = 0; i < c.la; i++)
      for (int32_t k = 0; k < c.lb; k++)
        expected[i + k] = double((uint64_t(expected[i + k]) + uint64_t(RefMulMod(a[i], b[k], p))) % uint64_t(p));
    ForwardNTT(TestWork, a.data(), c.N, c.prime);
    ForwardNTT(TestWork, b.data(), c.N, c.prime);
    // The modulus is the one the ForwardNTT calls left in TestWork, so this must follow them. Both
    // arrays are in the same transposed order, so equal places belong together.
    for (int32_t i = 0; i < c.N; i++) b[i] = MulMod(TestWork.CurrentModulus, a[i], b[i]);
    InverseNTT(TestWork, b.data(), c.N, c.prime);
    ASSERT_EQ(b, expected);
  }
}

}  // namespace

// The dialogue refuses an FFT size by NTTPrimesSuffice before anything is
// computed: it must say yes exactly where the set-up of the engine succeeds.
// 2048 elements (the advanced mode's 1 k) have 502 special primes, enough for
// about 3.28 million digits; more than 1000 primes are never set up.
TEST(NTTSetUp, PrimesSufficeExactlyWhereTheSetUpSucceeds) {
  struct Case { int32_t nntt; double digits; bool suffice; };
  // Pairs of digit counts enclose the limit closely: for 2048 elements it lies in the 651 digits
  // between 3281349 and 3282000.
  for (Case c : {Case{2048, 3281349, true}, Case{2048, 3282000, false}, Case{4096, 6562000, true},
                 Case{4096, 6566000, false}, Case{1 << 22, 1e9, true}, Case{1 << 22, 1.4e10, false}}) {
    SCOPED_TRACE(testing::Message() << c.nntt << " elements, " << c.digits << " digits");
    EXPECT_EQ(NTTPrimesSuffice(c.nntt, c.digits), c.suffice);
    if (c.suffice)
      EXPECT_EQ(InitNTT(c.nntt, c.digits)->NNTTMax, c.nntt);
    else
      EXPECT_FATAL(InitNTT(c.nntt, c.digits), "ERROR, (not a sufficient number of special primes|too many primes)");
  }
}
