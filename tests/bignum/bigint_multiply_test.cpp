#include "bignum/bigint_multiply.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "fft/fft.h"
#include "support/fatal.h"
#include "support/limbs.h"
#include "support/sanitizers.h"

// The engine of this file's products: its tables and its one workspace.
FFTState Engine;

namespace {

// ---- exact views of limb arrays -------------------------------------------

mpz_class LimbValue(const double* d, int32_t n) { return LimbsValue(d, n, BigIntBase); }

mpz_class Exact(const BigInt& x) { return LimbValue(x._Digits, x._N); }

// For the largest products a conversion to GMP would cost seconds: there the
// limbs are compared modulo two primes near 2^62 instead, which any wrong
// limb or misplaced piece changes.
constexpr uint64_t Primes[] = {4611686018427387847ull, 2305843009213693951ull};
uint64_t Residue(const double* d, int32_t n, uint64_t p) {
  const uint64_t base = 1000000000000ull % p;
  unsigned __int128 v = 0;
  for (int32_t i = n - 1; i >= 0; i--) {
    const int64_t limb = int64_t(d[i]);
    const uint64_t l = limb >= 0 ? uint64_t(limb) % p : p - uint64_t(-limb) % p;
    v = (v * base + l) % p;
  }
  return uint64_t(v);
}
bool ProductMatchesModPrimes(const BigInt& a, const BigInt& b, const BigInt& r) {
  for (uint64_t p : Primes) {
    const unsigned __int128 ab =
        (unsigned __int128)Residue(a._Digits, a._N, p) * Residue(b._Digits, b._N, p) % p;
    if (uint64_t(ab) != Residue(r._Digits, r._N, p)) return false;
  }
  return true;
}

// A number with its own storage: the BigInt header points into the vector,
// whose extra element is the spare limb above the capacity.
struct Num {
  std::vector<double> store;
  BigInt x;
  Num(const std::vector<double>& limbs, int32_t alloc, int32_t offset = 0)
      : store(size_t(alloc) + 1, 0.0) {
    std::copy(limbs.begin(), limbs.end(), store.begin());
    x._N = int32_t(limbs.size());
    x._Alloc = alloc;
    x._Offset = offset;
    x._Digits = store.data();
  }
};

std::vector<double> Random(std::mt19937_64& rng, int32_t n, bool negative = false) {
  return RandomLimbs(rng, n, BigIntBase, negative);
}

std::string Fault(const BigInt& x) { return NormalisationFault(x._Digits, x._N, BigIntBase); }

// |kept - exact top| in units of the lowest kept limb, where the exact top
// drops the low `dropped` limbs of the full product.
double TruncationError(const BigInt& r, const mpz_class& exact, int32_t dropped) {
  mpz_class top = exact / BasePower(dropped);
  mpz_class diff = Exact(r) - top;
  return std::abs(mpz_get_d(diff.get_mpz_t()));
}

// The FFT state and the piece scratch as the run set-up creates them.
void UseFFT(int32_t N) {
  static int32_t current = 0;
  if (current == N) return;
  InitFFT(Engine, N);
  current = N;
}

// A bound on the carries a truncated product may miss: each dropped output
// is below 3 n 10^8 with n the piece factor's length, and the outputs below
// limb 0 weigh at most 10^-4 of that in units of limb 0; several slices add.
double MissedCarryBound(int32_t n, int32_t slices) { return 3.0 * n * 10000 * slices + 8; }

// ---- exact products -------------------------------------------------------

struct ProductCase {
  int32_t N, na, nb;
  bool negativeA = false, negativeB = false;  // top limb -1, as the errors of a division
};

TEST(MulBigInt, ExactProductsMatchGmp) {
  // From one limb to several times N/3 limbs (the piece path), small and
  // large transforms; the 1M-element case once.
  const ProductCase cases[] = {
      {1024, 1, 1},      {1024, 1, 7},       {1024, 3, 2},        {1024, 85, 85},
      {1024, 86, 86},    {1024, 341, 341},   {1024, 200, 341},    {1024, 10, 1000},
      {1024, 341, 1200}, {1024, 1200, 341},  {1024, 300, 299},    {1024, 2, 3000},
      {4096, 1365, 1365}, {4096, 700, 5000}, {65536, 20000, 21845}, {65536, 5000, 60000},
      {4096, 600, 1000},  {4096, 1000, 682},  {4096, 682, 1364},   {4096, 683, 1364},
      {4096, 900, 1300, true},
      {1024, 5, 7, true},   {1024, 300, 2000, true}, {1024, 2000, 300, false, true},
      {1024, 200, 200, true, true},
      {1 << 20, 349525, 349525}, {1 << 20, 300000, 1000000}, {1 << 20, 1048000, 349525},
  };
  std::mt19937_64 rng(1);
  for (const ProductCase& c : cases) {
    UseFFT(c.N);
    Num a(Random(rng, c.na, c.negativeA), c.na, -3), b(Random(rng, c.nb, c.negativeB), c.nb, 5);
    Num r({}, c.na + c.nb);
    MulBigInt(Engine.Work, a.x, b.x, r.x);
    SCOPED_TRACE(testing::Message() << "N=" << c.N << " na=" << c.na << " nb=" << c.nb);
    EXPECT_EQ(Fault(r.x), "");
    if (c.N < (1 << 20))
      EXPECT_TRUE(Exact(r.x) == Exact(a.x) * Exact(b.x));
    else
      EXPECT_TRUE(ProductMatchesModPrimes(a.x, b.x, r.x));
    EXPECT_EQ(r.x._Offset, 2);
    EXPECT_EQ(r.x._Digits[r.x._Alloc], 0.0) << "spare limb left dirty";
  }
}

TEST(MulBigInt, ShortFactorTransformedOnceAndLongOneInPieces) {
  // 1000 > 2 x 10: the 10-limb factor is transformed once at length 256 and
  // the long one goes through in pieces of 85 limbs, even though a single
  // transform of 4096 would fit. 1300 limbs need 4096 beside 680: the
  // 680-limb factor fits 2048, and the long one two pieces of 682 limbs.
  // The shorter factor may come first or second.
  struct Shape {
    int32_t na, nb, length;
  };
  UseFFT(4096);
  std::mt19937_64 rng(2);
  for (const Shape& c : {Shape{10, 1000, 256}, Shape{1300, 680, 2048}, Shape{680, 1300, 2048}}) {
    SCOPED_TRACE(testing::Message() << "na=" << c.na << " nb=" << c.nb);
    Num a(Random(rng, c.na), c.na), b(Random(rng, c.nb), c.nb);
    Num r({}, c.na + c.nb);
    MulBigInt(Engine.Work, a.x, b.x, r.x);
    EXPECT_EQ(Engine.Work.CacheLength, c.length);
    EXPECT_EQ(Engine.Work.CacheDigits, c.na < c.nb ? a.x._Digits : b.x._Digits);
    EXPECT_TRUE(Exact(r.x) == Exact(a.x) * Exact(b.x));
    EXPECT_EQ(r.x._N, c.na + c.nb);
  }
}

TEST(MulBigInt, ResultMayBeEitherFactor) {
  struct Case {
    int32_t N, na, nb;
    int which;  // 0: r is a, 1: r is b, 2: a is b is r, 3: r a second header on a's limbs
  };
  const Case cases[] = {
      {1024, 50, 60, 0},  {1024, 50, 60, 1},   {1024, 70, 70, 2},  {1024, 40, 45, 3},
      {1024, 20, 2000, 1}, {1024, 300, 1300, 1}, {1024, 2000, 20, 0}, {1024, 341, 341, 2},
      {1024, 900, 30, 3},
  };
  std::mt19937_64 rng(3);
  for (const Case& c : cases) {
    UseFFT(c.N);
    SCOPED_TRACE(testing::Message() << "na=" << c.na << " nb=" << c.nb << " which=" << c.which);
    const int32_t cap = c.na + c.nb;
    Num a(Random(rng, c.na), cap), b(Random(rng, c.nb), cap);
    if (c.which == 2) {
      mpz_class exact = Exact(a.x) * Exact(a.x);
      MulBigInt(Engine.Work, a.x, a.x, a.x);
      EXPECT_TRUE(Exact(a.x) == exact);
      continue;
    }
    mpz_class exact = Exact(a.x) * Exact(b.x);
    if (c.which == 0) {
      MulBigInt(Engine.Work, a.x, b.x, a.x);
      EXPECT_TRUE(Exact(a.x) == exact);
    } else if (c.which == 1) {
      MulBigInt(Engine.Work, a.x, b.x, b.x);
      EXPECT_TRUE(Exact(b.x) == exact);
      EXPECT_EQ(Fault(b.x), "");
    } else {
      BigInt r = a.x;
      MulBigInt(Engine.Work, a.x, b.x, r);
      EXPECT_TRUE(Exact(r) == exact);
    }
  }
}

TEST(MulBigInt, TruncatedProductKeepsTopLimbs) {
  // 4 x 4 limbs into a capacity of 5: the top 5 of the 8 limbs, _Offset
  // raised by the 3 dropped limbs.
  UseFFT(1024);
  std::mt19937_64 rng(4);
  {
    Num a(Random(rng, 4), 4, 1), b(Random(rng, 4), 4, 2);
    Num r({}, 5);
    MulBigInt(Engine.Work, a.x, b.x, r.x);
    EXPECT_EQ(r.x._N, 5);
    EXPECT_EQ(r.x._Offset, 1 + 2 + 3);
    EXPECT_LE(TruncationError(r.x, Exact(a.x) * Exact(b.x), 3), MissedCarryBound(4, 1));
  }
  // Longer factors, in and out of place, with pieces of both kinds.
  struct Case {
    int32_t na, nb, alloc;
    bool inPlace;
  };
  for (Case c : {Case{100, 100, 120, false}, Case{300, 2000, 1500, false}, Case{50, 1800, 1800, true},
                 Case{341, 341, 400, true}, Case{2000, 300, 700, false}}) {
    SCOPED_TRACE(testing::Message() << "na=" << c.na << " nb=" << c.nb << " alloc=" << c.alloc);
    Num a(Random(rng, c.na), c.na), b(Random(rng, c.nb), std::max(c.nb, c.alloc));
    mpz_class exact = Exact(a.x) * Exact(b.x);
    Num r({}, c.alloc);
    BigInt& out = c.inPlace ? b.x : r.x;
    out._Alloc = c.alloc;
    MulBigInt(Engine.Work, a.x, b.x, out);
    const int32_t dropped = c.na + c.nb - c.alloc;
    EXPECT_EQ(out._N, c.alloc);
    EXPECT_EQ(out._Offset, dropped);
    EXPECT_EQ(Fault(out), "");
    EXPECT_LE(TruncationError(out, exact, dropped), MissedCarryBound(std::min(c.na, c.nb), 1));
  }
}

TEST(MulBigInt, TransformCacheReusesTheFirstFactorsSpectrum) {
  UseFFT(1024);
  std::mt19937_64 rng(5);
  Num a(Random(rng, 60), 60), b(Random(rng, 70), 70), c(Random(rng, 80), 80);
  Num r({}, 200);
  const mpz_class a0 = Exact(a.x);
  MulBigInt(Engine.Work, a.x, b.x, r.x);
  // Change a behind the cache's back: with the flag set the product first
  // uses the spectrum of the old a, which proves that the transform was
  // skipped; its residue check then finds it wrong, and it is made again.
  a.x._Digits[0] += 1.0;
  static std::vector<mpz_class> attempts;
  attempts.clear();
  Engine.Work.ProductFault = [](double* limbs, int32_t n) { attempts.push_back(LimbValue(limbs, n)); };
  MulBigInt(Engine.Work, a.x, c.x, r.x, /*reuseFirst=*/true);
  Engine.Work.ProductFault = nullptr;
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_TRUE(attempts[0] == a0 * Exact(c.x));
  EXPECT_TRUE(Exact(r.x) == Exact(a.x) * Exact(c.x));
  // Without the flag, or with a different length, a is transformed afresh.
  MulBigInt(Engine.Work, a.x, c.x, r.x);
  EXPECT_TRUE(Exact(r.x) == Exact(a.x) * Exact(c.x));
  a.x._Digits[0] += 1.0;
  Num longer(Random(rng, 100), 100);
  MulBigInt(Engine.Work, a.x, longer.x, r.x, /*reuseFirst=*/true);  // length 512 instead of 256
  EXPECT_TRUE(Exact(r.x) == Exact(a.x) * Exact(longer.x));
}

// ---- truncated products of any length ---------------------------------------

TEST(TopMulBigInt, TopLimbsOfLongFactors) {
  struct Case {
    int32_t N, na, nb, alloc;
  };
  // a longer than N/3 is cut into slices; alloc >= na + nb is exact.
  const Case cases[] = {
      {1024, 1, 5, 6},        {1024, 300, 200, 500},   {1024, 1000, 900, 1900},
      {1024, 1000, 900, 1000}, {1024, 2500, 300, 1200}, {1024, 40, 3000, 500},
      {4096, 5000, 5000, 5001}, {65536, 50000, 40000, 45000},
      // A short lowest piece of b, made with the top limbs of a alone.
      {4096, 1000, 2000, 2000}, {4096, 1000, 3365, 3000}, {4096, 1000, 2000, 1500},
      {65536, 20000, 30000, 30000},
  };
  std::mt19937_64 rng(6);
  for (const Case& c : cases) {
    UseFFT(c.N);
    SCOPED_TRACE(testing::Message() << "N=" << c.N << " na=" << c.na << " nb=" << c.nb
                                    << " alloc=" << c.alloc);
    Num a(Random(rng, c.na), c.na, -c.na), b(Random(rng, c.nb), c.nb, 7);
    Num r({}, c.alloc);
    mpz_class exact = Exact(a.x) * Exact(b.x);
    TopMulBigInt(Engine.Work, a.x, b.x, r.x);
    const int32_t full = c.na + c.nb;
    const int32_t kept = std::min(full, c.alloc);
    EXPECT_EQ(r.x._N, kept);
    EXPECT_EQ(r.x._Offset, -c.na + 7 + full - kept);
    EXPECT_EQ(Fault(r.x), "");
    EXPECT_EQ(a.x._N, c.na) << "a restored";
    if (c.alloc >= full) {
      EXPECT_TRUE(Exact(r.x) == exact);
    } else {
      const int32_t slices = (c.na + c.N / 3 - 1) / (c.N / 3);
      EXPECT_LE(TruncationError(r.x, exact, full - kept), MissedCarryBound(c.N / 3, slices));
    }
  }
}

TEST(TopSquareBigInt, AgreesWithTopMulOfTheNumberByItself) {
  struct Case {
    int32_t N, n, alloc;
  };
  const Case cases[] = {
      {1024, 1, 2},      {1024, 2, 3},       {1024, 100, 200},  {1024, 341, 500},
      {1024, 342, 684},  {1024, 1000, 2000}, {1024, 1000, 1001}, {1024, 2600, 1500},
      {65536, 60000, 60001},
  };
  std::mt19937_64 rng(7);
  for (const Case& c : cases) {
    UseFFT(c.N);
    SCOPED_TRACE(testing::Message() << "N=" << c.N << " n=" << c.n << " alloc=" << c.alloc);
    Num a(Random(rng, c.n), c.n, -c.n);
    const std::vector<double> before(a.store);
    Num sq({}, c.alloc), mul({}, c.alloc);
    TopSquareBigInt(Engine.Work, a.x, sq.x);
    EXPECT_EQ(a.store, before) << "the doubled low part must be halved back";
    TopMulBigInt(Engine.Work, a.x, a.x, mul.x);
    const int32_t kept = std::min(2 * c.n, c.alloc);
    EXPECT_EQ(sq.x._N, kept);
    EXPECT_EQ(sq.x._Offset, mul.x._Offset);
    EXPECT_EQ(sq.x._Offset, -2 * c.n + 2 * c.n - kept);
    EXPECT_EQ(Fault(sq.x), "");
    const mpz_class exact = Exact(a.x) * Exact(a.x);
    const int32_t slices = (c.n + c.N / 3 - 1) / (c.N / 3);
    const double bound = MissedCarryBound(c.N / 3, 2 * slices);
    const mpz_class apart = Exact(sq.x) - Exact(mul.x);
    EXPECT_LE(std::abs(mpz_get_d(apart.get_mpz_t())), 2 * bound);
    if (2 * c.n <= c.alloc)
      EXPECT_TRUE(Exact(sq.x) == exact);
    else
      EXPECT_LE(TruncationError(sq.x, exact, 2 * c.n - kept), bound);
  }
}

// ---- the three products of a series merge --------------------------------------

TEST(TwoMulBigInt, ThreeProductsSeparateAndInPlace) {
  UseFFT(4096);
  std::mt19937_64 rng(8);
  struct Case {
    int32_t nA1, nB1, nA2, nB2, nC, nD;
    bool inPlace;
  };
  for (Case c : {Case{1, 1, 1, 1, 1, 1, false}, Case{300, 250, 310, 200, 305, 260, false},
                 Case{682, 600, 682, 682, 650, 682, true}, Case{100, 90, 400, 30, 20, 5, true}}) {
    SCOPED_TRACE(testing::Message() << "nA1=" << c.nA1 << " inPlace=" << c.inPlace);
    const int32_t cap = 1400;
    Num A1(Random(rng, c.nA1), cap), B1(Random(rng, c.nB1), cap);
    Num A2(Random(rng, c.nA2), cap), B2(Random(rng, c.nB2), cap);
    Num C(Random(rng, c.nC), cap), D(Random(rng, c.nD), cap);
    const mpz_class e1 = Exact(A1.x) * Exact(A2.x) + Exact(B1.x) * Exact(B2.x);
    const mpz_class e2 = Exact(A1.x) * Exact(C.x);
    const mpz_class e3 = Exact(B1.x) * Exact(D.x);
    Num o1({}, cap), o2({}, cap), o3({}, cap);
    BigInt& out1 = c.inPlace ? A2.x : o1.x;
    BigInt& out2 = c.inPlace ? C.x : o2.x;
    BigInt& out3 = c.inPlace ? B1.x : o3.x;
    TwoMulBigInt(Engine.Work, A1.x, B1.x, A2.x, B2.x, C.x, &D.x, out1, out2, &out3);
    EXPECT_TRUE(Exact(out1) == e1);
    EXPECT_TRUE(Exact(out2) == e2);
    EXPECT_TRUE(Exact(out3) == e3);
    EXPECT_EQ(Fault(out1), "");
  }
}

TEST(TwoMulBigInt, WithoutDLeavesOut3Untouched) {
  UseFFT(4096);
  std::mt19937_64 rng(9);
  Num A1(Random(rng, 200), 800), B1(Random(rng, 150), 800), A2(Random(rng, 210), 800);
  Num B2(Random(rng, 190), 800), C(Random(rng, 180), 800);
  Num out3({7.0, 8.0, 9.0}, 800, 4);
  const std::vector<double> before(out3.store);
  const mpz_class e1 = Exact(A1.x) * Exact(A2.x) + Exact(B1.x) * Exact(B2.x);
  const mpz_class e2 = Exact(A1.x) * Exact(C.x);
  TwoMulBigInt(Engine.Work, A1.x, B1.x, A2.x, B2.x, C.x, nullptr, A2.x, C.x, &out3.x);
  EXPECT_TRUE(Exact(A2.x) == e1);
  EXPECT_TRUE(Exact(C.x) == e2);
  EXPECT_EQ(out3.store, before);
  EXPECT_EQ(out3.x._N, 3);
  EXPECT_EQ(out3.x._Offset, 4);
}

// Truncated products are checked by the residue of the windowed sum their
// shape deposits: a right one passes at once in every shape, a wrong limb
// is made again in a smaller shape (within the truncation bound of the
// exact product), and a wrong limb that comes back is fatal.
int FaultsToPut = 0;
int Attempts = 0;
void CountAndSpoil(double* limbs, int32_t n) {
  Attempts++;
  if (FaultsToPut > 0) {
    FaultsToPut--;
    limbs[n - 2] += 1.0;
  }
}

TEST(TruncatedProducts, FoundWrongAndMadeAgainInASmallerShape) {
  enum Kind { Mul, Top, Square };
  struct Case {
    Kind kind;
    int32_t N, na, nb, alloc;
    const char* name;
  };
  const Case cases[] = {
      {Mul, 1024, 300, 2000, 1500, "MulBigInt"},   {Mul, 1024, 341, 341, 400, "MulBigInt"},
      {Mul, 4096, 2000, 1300, 900, "MulBigInt"},   {Top, 1024, 1000, 900, 1000, "TopMulBigInt"},
      {Top, 1024, 2500, 300, 1200, "TopMulBigInt"}, {Top, 1024, 40, 3000, 500, "TopMulBigInt"},
      {Square, 1024, 1000, 1000, 1001, "TopSquareBigInt"}, {Square, 1024, 2600, 2600, 1500, "TopSquareBigInt"},
  };
  std::mt19937_64 rng(11);
  for (const Case& c : cases) {
    UseFFT(c.N);
    SCOPED_TRACE(testing::Message() << c.name << " N=" << c.N << " na=" << c.na << " nb=" << c.nb
                                    << " alloc=" << c.alloc);
    Num a(Random(rng, c.na), c.na), b(Random(rng, c.nb), c.nb);
    BigInt& second = c.kind == Square ? a.x : b.x;
    const mpz_class exact = Exact(a.x) * Exact(second);
    auto product = [&](BigInt& r) {
      if (c.kind == Mul)
        MulBigInt(Engine.Work, a.x, second, r);
      else if (c.kind == Top)
        TopMulBigInt(Engine.Work, a.x, second, r);
      else
        TopSquareBigInt(Engine.Work, a.x, r);
    };
    Engine.Work.ProductFault = CountAndSpoil;
    for (int faults : {0, 1}) {
      Num r({}, c.alloc);
      FaultsToPut = faults;
      Attempts = 0;
      product(r.x);
      EXPECT_EQ(Attempts, 1 + faults) << faults << " faults";
      EXPECT_EQ(Fault(r.x), "");
      const int32_t shorter = std::min(c.na, c.nb);
      const int32_t slices = 2 * ((shorter + c.N / 3 - 1) / (c.N / 3)) + 1;
      EXPECT_LE(TruncationError(r.x, exact, r.x._Offset), MissedCarryBound(c.N / 3, 2 * slices));
    }
#ifndef TORVEX_TSAN_BUILD
    Num r({}, c.alloc);
    EXPECT_FATAL((FaultsToPut = 2, product(r.x)),
                 std::string("product of ") + std::to_string(c.na) + " by " + std::to_string(c.nb) + " limbs in " +
                     c.name + " failed its residue check twice");
#endif
    Engine.Work.ProductFault = nullptr;
  }
}

// A product whose short lowest piece of b is made apart hands its parts and
// their sum to the fault hook: a wrong limb in any one of them still gives
// the right top limbs.
int SpoiledCall = 0;
void SpoilOneCall(double* limbs, int32_t n) {
  if (++Attempts == SpoiledCall) limbs[n / 2] += 1.0;
}

TEST(TruncatedProducts, ShortLowestPieceRightWhereverAFaultLands) {
  UseFFT(4096);
  std::mt19937_64 rng(12);
  for (auto [nb, alloc] : {std::pair{2000, 2000}, std::pair{3365, 3000}}) {
    Num a(Random(rng, 1000), 1000), b(Random(rng, nb), nb);
    const mpz_class exact = Exact(a.x) * Exact(b.x);
    Engine.Work.ProductFault = SpoilOneCall;
    SpoiledCall = 0;
    Attempts = 0;
    {
      Num r({}, alloc);
      TopMulBigInt(Engine.Work, a.x, b.x, r.x);
    }
    const int calls = Attempts;
    ASSERT_EQ(calls, 3) << "its two parts and their sum";
    for (int k = 0; k <= calls; k++) {
      SCOPED_TRACE(testing::Message() << "nb=" << nb << " fault in result " << k << " of " << calls);
      Num r({}, alloc);
      SpoiledCall = k;
      Attempts = 0;
      TopMulBigInt(Engine.Work, a.x, b.x, r.x);
      EXPECT_EQ(Fault(r.x), "");
      EXPECT_LE(TruncationError(r.x, exact, r.x._Offset), MissedCarryBound(4096 / 3, 2));
    }
    Engine.Work.ProductFault = nullptr;
  }
}

// ---- failures ---------------------------------------------------------------

TEST(MulFailures, OversizeFactorsAreFatal) {
  UseFFT(1024);
  std::mt19937_64 rng(10);
  Num big(Random(rng, 171), 400), one(Random(rng, 1), 400);
  Num out({}, 800);
  // 3 x 171 > 512 = N/2.
  EXPECT_FATAL(TwoMulBigInt(Engine.Work, one.x, one.x, big.x, one.x, one.x, nullptr, out.x, out.x, nullptr),
               "Error in TwoMulBigInt, BigInts are two large");
  // A piece factor above N/3 limbs.
  Num toolong(Random(rng, 342), 342);
  EXPECT_FATAL(PieceMulBigInt(Engine.Work, toolong.x, big.x, out.x, 0), "Error in Upper2Power , N=1026 is too big");
}

}  // namespace
