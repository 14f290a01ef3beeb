/*
 * Tests big integers held as base-10^7 digits in doubles, and the Chinese remainder reconstruction
 * built on them, against exact results from GMP. The first fixture exercises normalising,
 * subtraction, multiplication by a double and accumulated products directly. The second builds its
 * NTT tables once for the suite and works through the global TestWork: InitCRTP must set up the
 * constants for a prime count before residues are weighted or combined, and each such call is
 * paired with FreeCRTP. The last test checks how transform length, prime count and digits per
 * element are chosen.
 */
#include "modular/crt.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "modular/modular_arithmetic.h"
#include "modular/modular_test_util.h"
#include "modular/ntt.h"
#include "support/fatal.h"

namespace {

// A TinyInt with the given storage holding the value of z.
void TinyIntFromMpz(TinyInt& a, int32_t storage, const mpz_t z) {
  AllocTinyInt(a, storage);
  mpz_t t;
  mpz_init_set(t, z);
  // Each division by 10^7 leaves the quotient in t and returns the remainder, so digits come out
  // lowest first: 123456789 gives 3456789, then 12. The loop tests at its end because zero still
  // needs one digit. The storage must be at least the number of digits z has.
  a._N = 0;
  do {
    a._Digits[a._N++] = double(mpz_fdiv_q_ui(t, t, 10000000));
  } while (mpz_sgn(t) != 0);
  mpz_clear(t);
}

std::string Decimal(const TinyInt& a) {
  mpz_t z;
  mpz_init(z);
  MpzFromTinyInt(z, a);
  char* s = mpz_get_str(nullptr, 10, z);
  std::string r(s);
  // GMP allocated this string itself because it was given a null buffer; its default allocator is
  // malloc, so free matches.
  free(s);
  mpz_clear(z);
  return r;
}

std::string Decimal(const mpz_t z) {
  char* s = mpz_get_str(nullptr, 10, z);
  std::string r(s);
  free(s);
  return r;
}

// Canonical form means whole digits in [0, 10^7) and no zero on top; the value zero is the
// exception and keeps its single digit.
bool Normalised(const TinyInt& a) {
  for (int32_t i = 0; i < a._N; i++)
    if (a._Digits[i] < 0 || a._Digits[i] >= 1e7 || a._Digits[i] != std::floor(a._Digits[i])) return false;
  return a._N == 1 || a._Digits[a._N - 1] != 0;
}

class TinyIntOps : public InTempFolder {
 protected:
  void SetUp() override {
    InTempFolder::SetUp();
    gmp_randinit_mt(state_);
    gmp_randseed_ui(state_, 77);
    mpz_inits(x_, y_, z_, nullptr);
  }
  void TearDown() override {
    mpz_clears(x_, y_, z_, nullptr);
    gmp_randclear(state_);
    InTempFolder::TearDown();
  }
  gmp_randstate_t state_;
  mpz_t x_, y_, z_;
};

TEST_F(TinyIntOps, NormalizeCarriesAndTrims) {
  TinyInt a;
  AllocTinyInt(a, 8);
  a._Digits[0] = 1e7;
  NormalizeTinyInt(a);
  EXPECT_EQ(a._N, 2);
  EXPECT_EQ(a._Digits[0], 0);
  EXPECT_EQ(a._Digits[1], 1);
  // Digits far above the base, as the CRT sums leave them, and zero top digits.
  a._N = 4;
  // Both digits lie just under 2^53, about 9.007e15, so the carry of 8.9e8 out of the first still
  // fits exactly in the second. The canonical digits of the sum are 0, 0, 89, 90, lowest first.
  a._Digits[0] = 8.9e15;
  a._Digits[1] = 9e15;
  a._Digits[2] = 0;
  a._Digits[3] = 0;
  NormalizeTinyInt(a);
  EXPECT_EQ(Decimal(a), "90000008900000000000000");
  EXPECT_TRUE(Normalised(a));
  a._N = 3;
  a._Digits[0] = 5;
  a._Digits[1] = a._Digits[2] = 0;
  NormalizeTinyInt(a);
  EXPECT_EQ(a._N, 1);
  FreeTinyInt(a);
}

TEST_F(TinyIntOps, SubstractAndShortMultiplyAgainstGmp) {
  for (int i = 0; i < 500; i++) {
    mpz_urandomb(x_, state_, 20 + i % 300);
    mpz_urandomm(y_, state_, x_);
    // Equal operands every seventh round make the difference zero, which must shrink to a single
    // digit however long the operands were.
    if (i % 7 == 0) mpz_set(y_, x_);
    TinyInt a, b;
    TinyIntFromMpz(a, 60, x_);
    TinyIntFromMpz(b, 60, y_);
    SubstractTinyInt(a, b, a);  // in place
    mpz_sub(z_, x_, y_);
    ASSERT_EQ(Decimal(a), Decimal(z_));
    ASSERT_TRUE(Normalised(a));
    if (i % 7 == 0) {
      EXPECT_EQ(a._N, 1);
    }
    // Multipliers stay below 2.7e15, the bound the special primes also keep. Times a digit near
    // 10^7 that is about 2.7e22, far beyond 2^53, so a plain double product would lose low digits.
    double m = std::floor(double(gmp_urandomm_ui(state_, 1ul << 62) % 2700000000000000ul));
    if (i % 11 == 0) m = 2699999999999999;
    ShortMulTinyInt(m, b, b);  // in place
    mpz_mul_ui(z_, y_, (unsigned long)m);
    ASSERT_EQ(Decimal(b), Decimal(z_)) << m;
    ASSERT_TRUE(Normalised(b));
    FreeTinyInt(a);
    FreeTinyInt(b);
  }
  TinyInt small, big;
  mpz_set_ui(x_, 5);
  mpz_set_ui(y_, 6);
  TinyIntFromMpz(small, 4, x_);
  TinyIntFromMpz(big, 4, y_);
  EXPECT_FATAL_HERE(SubstractTinyInt(small, big, small), "Error in SubstractTinyInt, carry is not zero");
  EXPECT_NE(folder_.Read("Torvex.log").find("Error in SubstractTinyInt, carry is not zero"), std::string::npos);
}

TEST_F(TinyIntOps, AccumulatedShortProductsKeepTheirValue) {
  // Alternating plain and folded additions of the largest multipliers, as the
  // CRT does: digits stay below 2^53 and the value is the exact sum.
  for (int32_t terms : {2, 9, 40}) {
    // Nine terms end on a plain addition, two and forty on a folded one, so normalising is tried
    // from both states. The comparison with z_ needs acc to start out as zero.
    TinyInt acc, a;
    AllocTinyInt(acc, 40);
    mpz_set_ui(z_, 0);
    for (int32_t t = 0; t < terms; t++) {
      mpz_urandomb(x_, state_, 7 * 23 * 3);  // 23 base-10^7 digits at most
      TinyIntFromMpz(a, 25, x_);
      double m = 2699999999999999 - t;
      if (t % 2 == 0) {
        AddShortMulTinyInt(m, a, acc);
      } else {
        AddShortMulTinyIntFolded(m, a, acc);
      }
      // Above 2^53 doubles no longer hold every integer, so a digit that reached it could already
      // have been rounded.
      for (int32_t i = 0; i < 40; i++) ASSERT_LT(acc._Digits[i], 9007199254740992.0);
      // A folded addition brings the digits back to about 3e15, which leaves some 6e15 of room
      // below 2^53 for the next plain one. The range includes index a._N, one past the factor's
      // top digit.
      if (t % 2 == 1) {
        for (int32_t i = 0; i <= a._N; i++) ASSERT_LE(acc._Digits[i], 3e15 + 6e8);
      }
      mpz_addmul_ui(z_, x_, (unsigned long)m);
      FreeTinyInt(a);
    }
    // The whole storage is declared as the length so that no accumulated digit is left out;
    // normalising then trims the zeros on top.
    acc._N = 40;
    NormalizeTinyInt(acc);
    EXPECT_EQ(Decimal(acc), Decimal(z_)) << terms;
    FreeTinyInt(acc);
  }
}

class CRTTest : public InTempFolder {
 protected:
  static void SetUpTestSuite() { InitTestNTT(1 << 21, 1e8); }  // 24 primes
  void SetUp() override {
    InTempFolder::SetUp();
    gmp_randinit_mt(state_);
    gmp_randseed_ui(state_, 99);
    mpz_inits(x_, m_, t_, nullptr);
  }
  void TearDown() override {
    mpz_clears(x_, m_, t_, nullptr);
    gmp_randclear(state_);
    InTempFolder::TearDown();
  }
  // The default -1 matches no index and gives the full product M of the first n primes; a valid
  // index j gives the cofactor M/p[j].
  void Product(mpz_t out, int32_t n, int32_t except = -1) {
    mpz_set_ui(out, 1);
    for (int32_t i = 0; i < n; i++)
      if (i != except) mpz_mul_ui(out, out, (unsigned long)TestTables().SpecialPrimes.p[i]);
  }
  // The weighted residues of x, as the batch conversion hands them to CRT.
  std::vector<double> WeightedResidues(const mpz_t x) {
    // Each y[i] is x times the inverse of M/p[i], modulo p[i], so the sum of y[i]*M/p[i] equals x
    // plus a multiple of M. With primes 3 and 5 and x = 7 the weights are 2 and 2, y is 2 and 4,
    // and 2*5 + 4*3 = 22 = 7 + 15. InitCRTP must have run, since NCRT and the weights come from
    // it.
    std::vector<double> y(TestWork.NCRT);
    for (int32_t i = 0; i < TestWork.NCRT; i++) {
      SelectModulus(TestTables(), TestWork.CurrentModulus, i);
      y[i] = MulMod(TestWork.CurrentModulus, MpzModDouble(x, TestTables().SpecialPrimes.p[i]), TestWork.CRTP.Weights[i]);
    }
    return y;
  }
  std::string Reconstruct(const mpz_t x) {
    std::vector<double> y = WeightedResidues(x);
    CRT(TestWork, y.data(), TestWork.CRTP.CRTResult);
    EXPECT_TRUE(Normalised(TestWork.CRTP.CRTResult));
    return Decimal(TestWork.CRTP.CRTResult);
  }
  gmp_randstate_t state_;
  mpz_t x_, m_, t_;
};

TEST_F(CRTTest, ConstantsOfTheProduct) {
  for (int32_t n : {1, 2, 5, 7, 24}) {
    SCOPED_TRACE(n);
    InitCRTP(TestWork, n);
    EXPECT_EQ(TestWork.NCRT, n);
    Product(m_, n);
    EXPECT_EQ(Decimal(TestWork.CRTP.M), Decimal(m_));
    EXPECT_EQ(TestWork.CRTP.CRTDigits, TestWork.CRTP.M._N);
    // Each weighted residue is below its prime, so each of the n terms is below M and their sum
    // below n*M. The multiple of M to take off is therefore at most n-1, which is as far as this
    // table is checked.
    for (int32_t j = 0; j < n; j++) {
      mpz_mul_ui(t_, m_, j);
      EXPECT_EQ(Decimal(TestWork.CRTP.MultiplesOfM[j]), Decimal(t_));
      Product(t_, n, j);
      EXPECT_EQ(Decimal(TestWork.CRTP.Cofactors[j]), Decimal(t_));
      double p = TestTables().SpecialPrimes.p[j];
      EXPECT_EQ(RefMulMod(MpzModDouble(t_, p), TestWork.CRTP.Weights[j], p), 1);
      EXPECT_EQ(TestWork.CRTP.Split1e14[2 * j] + TestWork.CRTP.Split1e14[2 * j + 1] * TestTables().SpecialPrimes.k[j], 1e14);
    }
    for (int32_t i = 0; i < 15; i++) {
      EXPECT_EQ(TestWork.CRTP.Pow10[i], std::pow(10.0, i));
      EXPECT_EQ(TestWork.CRTP.InvPow10[i], 1 / std::pow(10.0, i));
    }
    FreeCRTP(TestWork);
  }
}

TEST_F(CRTTest, ReconstructsEveryValueBelowM) {
  for (int32_t n : {1, 2, 5, 7, 12, 24}) {
    SCOPED_TRACE(n);
    InitCRTP(TestWork, n);
    Product(m_, n);
    std::vector<std::string> special;
    testing::internal::CaptureStdout();
    for (int c = 0; c < 6; c++) {
      // The sum of terms divided by M has the fractional part x/M. Values next to 0 and next to M
      // put it beside a whole number, where a miscounted multiple of M would show. With one prime,
      // case 5 is M-1 again.
      switch (c) {
        case 0: mpz_set_ui(x_, 0); break;
        case 1: mpz_set_ui(x_, 1); break;
        case 2: mpz_sub_ui(x_, m_, 1); break;
        case 3: mpz_sub_ui(x_, m_, 2); break;
        case 4: mpz_fdiv_q_ui(x_, m_, 2); break;
        case 5: mpz_set_d(x_, TestTables().SpecialPrimes.p[0] - 1); break;
      }
      ASSERT_EQ(Reconstruct(x_), Decimal(x_)) << "case " << c;
    }
    for (int i = 0; i < 3000; i++) {
      mpz_urandomm(x_, state_, m_);
      if (i % 3 == 0) mpz_fdiv_q_ui(x_, x_, 1000000);  // small coefficients too
      ASSERT_EQ(Reconstruct(x_), Decimal(x_));
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("m is big"), std::string::npos);
    FreeCRTP(TestWork);
  }
}

TEST_F(CRTTest, CoefficientAboveHalfOfMIsWarnedAndStillRight) {
  InitCRTP(TestWork, 7);
  Product(m_, 7);
  mpz_mul_ui(x_, m_, 3);
  mpz_fdiv_q_ui(x_, x_, 5);  // 0.6 M
  testing::internal::CaptureStdout();
  std::string r = Reconstruct(x_);
  // The warning must be the only output, and it reports x/M without altering the reconstructed
  // value.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING IN CRT, m=0.60000>0.5 !\n");
  EXPECT_EQ(r, Decimal(x_));
  FreeCRTP(TestWork);
}

TEST_F(CRTTest, ErrorDumpLogsTheResiduesAndEndsTheRun) {
  InitCRTP(TestWork, 5);
  // The dump prints NCRT entries, so y needs five. The 16-digit residue shows that large values
  // are logged in full, not rounded or in exponent form.
  std::vector<double> y = {1, 22, 333, 2600000000000001, 0};
  EXPECT_FATAL_HERE(CRTErrorDump(TestWork, "ERROR IN CRT, m>1", y.data()), "ERROR IN CRT, m>1");
  std::string log = folder_.Read("Torvex.log");
  EXPECT_NE(log.find("ERROR IN CRT, m>1"), std::string::npos);
  EXPECT_NE(log.find("\nNCRT=5\nalpha[0]=1\nalpha[1]=22\nalpha[2]=333\nalpha[3]=2600000000000001\nalpha[4]=0\n\n"),
            std::string::npos)
      << log;
  FreeCRTP(TestWork);
}

TEST_F(CRTTest, ChoiceOfPrimesLengthAndDigits) {
  struct Case { int32_t na, nb, nntt, ncrt, g; const char* output; };
  // For 10000 + 10000 limbs, 8192 elements form 682 groups of 12, each holding g limbs. Four
  // primes allow only g = 28, or 19096 limbs; five allow 36, or 24552, which is enough.
  for (Case c : {Case{1000000, 1000000, 524288, 7, 51, ""}, Case{10000, 10000, 8192, 5, 36, ""},
                 Case{3000000, 1, 1 << 20, 5, 35, ""},
                 // A short transform is exact: no warning for it.
                 Case{100, 100, 64, 6, 45, ""},
                 // Never below the shortest transform: fewer primes instead.
                 Case{10, 10, 64, 1, 6, ""}}) {
    int32_t nntt = 0, g = 0;
    testing::internal::CaptureStdout();
    int32_t n = ChooseBestCRT(TestTables(), c.na, c.nb, nntt, g);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    EXPECT_EQ(nntt, c.nntt) << c.na;
    EXPECT_EQ(n, c.ncrt) << c.na;
    EXPECT_EQ(g, c.g) << c.na;
  }
  // The rule itself: g is the largest digit count with nntt*10^(2g) <= the
  // product of the primes, and one prime fewer would not hold the product.
  for (int32_t nntt : {512, 8192, 1 << 16, 1 << 21}) {
    for (int32_t total : {10, 1000, 100000, 3000000}) {
      if (total > int64_t(nntt / 12) * 150) continue;  // beyond the 24 primes of the table
      int32_t g;
      int32_t n = CountCRTPrimes(TestTables(), total, nntt, g);
      Product(m_, n);
      // A coefficient sums at most nntt products of two g-digit elements, so nntt*10^(2g) bounds
      // it. One more digit per element multiplies that by 100, which must exceed M.
      mpz_ui_pow_ui(t_, 10, 2 * g);
      mpz_mul_ui(t_, t_, nntt);
      EXPECT_LE(mpz_cmp(t_, m_), 0);
      mpz_mul_ui(t_, t_, 100);
      EXPECT_GT(mpz_cmp(t_, m_), 0);
      EXPECT_GE(int64_t(nntt / 12) * g, total);
      if (n > 1) {
        Product(m_, n - 1);
        // The same rule in logarithms. The product must stay within the range of a double, near
        // 1.8e308, which nineteen of these primes still do.
        double gLess = std::floor(0.5 * (std::log(mpz_get_d(m_)) - std::log(double(nntt))) / std::log(10.0));
        EXPECT_LT(int64_t(nntt / 12) * gLess, total) << nntt << " " << total;
      }
    }
  }
  int32_t g;
  // Length 64 has only five groups, so each element would need 400 million digits.
  EXPECT_FATAL_HERE(CountCRTPrimes(TestTables(), 2000000000, 64, g), "Pb, NCRT is too large");
  EXPECT_NE(folder_.Read("Torvex.log").find("Pb, NCRT is too large"), std::string::npos);
}

}  // namespace
