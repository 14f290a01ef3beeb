// Disk products against exact GMP products: whole and truncated results,
// in place, squares against products, and the piece boundaries.
#include <gmp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bignum/bigint.h"
#include "control/engine_setup.h"
#include "disk/disk_file.h"
#include "disk/disk_multiply.h"
#include "disk/diskint.h"
#include "fft/fft.h"
#include "runtime/threads.h"
#include "support/e2e.h"
#include "support/fatal.h"
#include "support/sanitizers.h"
#include "support/work_folder.h"

namespace {

constexpr int32_t L = 1024;  // k = 341 limbs per held factor: many pieces at small sizes
constexpr int32_t k = L / 3;

class DiskMultiplyTest : public WorkFolderTest {
 protected:
  void SetUp() override {
    WorkFolderTest::SetUp();
    InitDiskModes(engine, L);
  }
  RunEngineRecord engine;
};

std::vector<double> RandomLimbs(int32_t n, uint64_t seed, bool allNines = false) {
  std::mt19937_64 random(seed);
  std::vector<double> limbs(n);
  for (auto& l : limbs) l = allNines ? BigIntTopLimb : double(random() % 1000000000000ULL);
  if (!allNines && limbs.back() == 0) limbs.back() = 1;
  return limbs;
}

DiskInt MakeDisk(const char* name, const std::vector<double>& limbs, int32_t alloc, int32_t offset = 0) {
  DiskInt x;
  InitDiskInt(x, name, alloc);
  x._Alloc = alloc;
  x._N = int32_t(limbs.size());
  x._Offset = offset;
  WriteDiskInt(limbs.data(), x, x._N, 0);
  return x;
}

std::vector<double> Limbs(const DiskInt& x) {
  std::vector<double> v(x._N);
  ReadDiskInt(x, v.data(), x._N, 0);
  return v;
}

// The integer of the limbs (the top limb may be negative).
void ToMpz(mpz_t out, const std::vector<double>& limbs) {
  mpz_set_ui(out, 0);
  for (size_t i = limbs.size(); i-- > 0;) {
    mpz_mul_ui(out, out, 1000000);
    mpz_mul_ui(out, out, 1000000);
    long long v = (long long)limbs[i];
    if (v >= 0)
      mpz_add_ui(out, out, (unsigned long)v);
    else
      mpz_sub_ui(out, out, (unsigned long)(-v));
  }
}

// |R - floor(exact / B^drop)| in units of R's lowest limb, where exact has
// the offset exactOffset: how far a truncated product is from the truth.
long Distance(const DiskInt& r, const mpz_t exact, int32_t exactOffset) {
  mpz_t value, truth, b;
  mpz_inits(value, truth, b, nullptr);
  ToMpz(value, Limbs(r));
  const int32_t drop = r._Offset - exactOffset;
  EXPECT_GE(drop, 0);
  mpz_ui_pow_ui(b, 1000000, 2 * std::max(drop, 0));
  mpz_fdiv_q(truth, exact, b);
  mpz_sub(value, value, truth);
  mpz_abs(value, value);
  long d = mpz_fits_slong_p(value) ? mpz_get_si(value) : 1L << 40;
  mpz_clears(value, truth, b, nullptr);
  return d;
}

// The lowest kept limb of a truncated product lacks the carries of the
// pieces below it: each dropped piece sum is below 3 min(m, n) 10^8 and
// carries at most 10^-4 of it, once per held factor.
long TruncationSlack(int32_t m, int32_t n) { return 100000L * std::min(m, n) * (std::max(m, n) / k + 2); }

void Product(mpz_t out, const std::vector<double>& a, const std::vector<double>& b) {
  mpz_t y;
  mpz_init(y);
  ToMpz(out, a);
  ToMpz(y, b);
  mpz_mul(out, out, y);
  mpz_clear(y);
}

// Every limb of a normalised result lies in [0, 10^12), but a negative top.
void ExpectNormalised(const DiskInt& r) {
  std::vector<double> v = Limbs(r);
  for (size_t i = 0; i + 1 < v.size(); i++) ASSERT_TRUE(v[i] >= 0 && v[i] < BigIntBase) << "limb " << i;
}

struct ProductCase {
  int32_t m, n;   // limbs of the factors
  int32_t keep;   // result capacity; 0 = the whole product
  bool nines;     // all limbs 999999999999: the largest convolution outputs
};

TEST_F(DiskMultiplyTest, BigIntTimesDiskIntIsExactOrTheTopOfTheExactProduct) {
  const ProductCase cases[] = {
      {1, 1, 0, false},       {5, 1000, 0, false},     {k, k, 0, false},       {k, k + 1, 0, true},
      {100, 3 * k + 7, 0, false}, {k, 5 * k, 0, true}, {200, 2000, 700, false}, {k, 4 * k + 1, 3 * k, true},
      {300, 20, 0, false},    {k + 1, 200, 0, false},  {300, 299, 250, false},
  };
  for (const ProductCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "m=" << c.m << " n=" << c.n << " keep=" << c.keep);
    std::vector<double> f = RandomLimbs(c.m, 1 + c.m, c.nines), x = RandomLimbs(c.n, 7 + c.n, c.nines);
    BigInt F;
    NewBigInt(F, c.m);
    std::copy(f.begin(), f.end(), F._Digits);
    F._N = c.m;
    F._Offset = -3;
    DiskInt X = MakeDisk("X", x, c.n, 5);
    DiskInt R = MakeDisk("R", {0.0}, c.keep ? c.keep : c.m + c.n);
    MulBigByDiskInt(engine.Disk, F, X, R);
    mpz_t exact;
    mpz_init(exact);
    Product(exact, f, x);
    if (c.keep == 0) {
      EXPECT_EQ(R._Offset, 2);
      EXPECT_EQ(Distance(R, exact, 2), 0);
    } else {
      EXPECT_EQ(R._N, c.keep);
      EXPECT_EQ(R._Offset, 2 + c.m + c.n - c.keep);
      EXPECT_LE(Distance(R, exact, 2), TruncationSlack(c.m, c.n));
    }
    mpz_clear(exact);
  }
}

TEST_F(DiskMultiplyTest, InPlaceAndNegativeFactorsAndTheCachedTransform) {
  // X = F X in place, as the series merge does with Q.
  std::vector<double> f = RandomLimbs(k, 3), x = RandomLimbs(3 * k + 5, 4);
  BigInt F;
  NewBigInt(F, k + 1);
  std::copy(f.begin(), f.end(), F._Digits);
  F._N = k;
  DiskInt X = MakeDisk("X", x, 4 * k + 5);
  MulBigByDiskInt(engine.Disk, F, X, X);
  mpz_t exact;
  mpz_init(exact);
  Product(exact, f, x);
  EXPECT_EQ(X._N, 4 * k + 5);
  EXPECT_EQ(Distance(X, exact, 0), 0);

  // A negative factor (top limb -1, as the division's error blocks), with
  // its transform taken from the cache for the second product.
  f.back() = -1;
  F._Digits[k - 1] = -1;
  std::vector<double> y = RandomLimbs(2 * k, 5);
  DiskInt Y = MakeDisk("Y", y, 3 * k + 2);
  DiskInt R = MakeDisk("R", {0.0}, 3 * k + 2);
  MulBigByDiskInt(engine.Disk, F, Y, R);
  DiskInt R2 = MakeDisk("S", {0.0}, 3 * k + 2);
  MulBigByDiskInt(engine.Disk, F, Y, R2, /*reuseFirst=*/true);
  Product(exact, f, y);
  EXPECT_EQ(Distance(R, exact, 0), 0);
  EXPECT_EQ(Distance(R2, exact, 0), 0);
  EXPECT_LT(mpz_sgn(exact), 0);
  mpz_clear(exact);
}

TEST_F(DiskMultiplyTest, DiskIntTimesDiskIntAcrossPieceBoundaries) {
  const ProductCase cases[] = {
      {1, 1, 0, false},     {k, 10, 0, true},         {k + 1, 10, 0, false},  {k + 1, k + 1, 0, true},
      {2 * k + 1, 3 * k, 0, false}, {5 * k + 3, 2 * k - 1, 0, false}, {50, 4 * k, 0, false},
      {4 * k, 4 * k, 3 * k + 5, false}, {3 * k + 2, 2 * k, k, false},
  };
  for (const ProductCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "nx=" << c.m << " ny=" << c.n << " keep=" << c.keep);
    std::vector<double> x = RandomLimbs(c.m, 11 + c.m, c.nines), y = RandomLimbs(c.n, 13 + c.n, c.nines);
    DiskInt X = MakeDisk("X", x, c.m, -2);
    DiskInt Y = MakeDisk("Y", y, c.n, 1);
    DiskInt R = MakeDisk("R", {0.0}, c.keep ? c.keep : c.m + c.n);
    MulDiskInt(engine.Disk, X, Y, R);
    mpz_t exact;
    mpz_init(exact);
    Product(exact, x, y);
    ExpectNormalised(R);
    if (c.keep == 0) {
      EXPECT_EQ(R._Offset, -1);
      EXPECT_EQ(Distance(R, exact, -1), 0);
    } else {
      EXPECT_EQ(R._Offset, -1 + c.m + c.n - c.keep);
      EXPECT_LE(Distance(R, exact, -1), TruncationSlack(c.m, c.n));
    }
    mpz_clear(exact);
    // Checked by the windowed residues of its passes: the same limbs, on
    // every thread count, without a word.
    const std::vector<double> unchecked = Limbs(R);
    const int32_t threads = ThreadCount();
    for (int32_t t : {1, 2, 3, 8}) {
      SetThreadCount(t);
      DiskInt C = MakeDisk("C", {0.0}, c.keep ? c.keep : c.m + c.n);
      testing::internal::CaptureStdout();
      MulDiskInt(engine.Disk, X, Y, C, {}, "the test product");
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
      EXPECT_EQ(Limbs(C), unchecked) << t << " threads";
      EXPECT_EQ(C._Offset, R._Offset);
    }
    SetThreadCount(threads);
  }
}

// A wrong limb in a checked product: made again once in pieces of half the
// length (the top of the exact product within the truncation's slack), and
// fatal when it comes back.
int FaultsLeft = 0;
void WrongLimb(double* limbs, int32_t n) {
  if (FaultsLeft == 0) return;
  FaultsLeft--;
  limbs[n / 2] += 1;
}

TEST_F(DiskMultiplyTest, ACheckedProductWithAWrongLimbIsMadeAgainOrFatal) {
  const std::vector<double> x = RandomLimbs(4 * k, 5), y = RandomLimbs(4 * k - 7, 6);
  DiskInt X = MakeDisk("X", x, 4 * k);
  DiskInt Y = MakeDisk("Y", y, 4 * k - 7);
  DiskInt R = MakeDisk("R", {0.0}, 3 * k);
  engine.Disk.ProductFault = WrongLimb;
  FaultsLeft = 1;
  testing::internal::CaptureStdout();
  MulDiskInt(engine.Disk, X, Y, R, {}, "the test product");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(FaultsLeft, 0);
  EXPECT_NE(out.find("WARNING, the test product (the product of 1364 by 1357 limbs in MulDiskInt) failed its residue "
                     "check: made again"),
            std::string::npos);
  mpz_t exact;
  mpz_init(exact);
  Product(exact, x, y);
  ExpectNormalised(R);
  EXPECT_LE(Distance(R, exact, 0), 2 * TruncationSlack(4 * k, 4 * k - 7));
  mpz_clear(exact);
#ifndef TORVEX_TSAN_BUILD
  FaultsLeft = 2;
  EXPECT_FATAL_HERE(MulDiskInt(engine.Disk, X, Y, R, {}, "the test product"),
                    "ERROR, the test product \\(the product of 1364 by 1357 limbs in MulDiskInt\\) failed its "
                    "residue check twice");
#endif
  FaultsLeft = 0;
  engine.Disk.ProductFault = nullptr;
}

TEST_F(DiskMultiplyTest, SquareMatchesTheProductOfTheNumberByItself) {
  struct SquareCase {
    int32_t n, keep;
  };
  // 2k + 1 limbs: three passes, the last of a single limb.
  const SquareCase cases[] = {{1, 0}, {2, 0}, {k, 0}, {k + 1, 0}, {2 * k + 1, 0}, {4 * k + 3, 5 * k}, {2 * k + 1, 2 * k}};
  for (const SquareCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " keep=" << c.keep);
    std::vector<double> x = RandomLimbs(c.n, 17 + c.n, c.n == k + 1);
    DiskInt X = MakeDisk("X", x, c.n, -c.n);
    const int32_t keep = c.keep ? c.keep : 2 * c.n;
    DiskInt S = MakeDisk("S", {0.0}, keep), P = MakeDisk("P", {0.0}, keep);
    SquareDiskInt(engine.Disk, X, S, 1);
    MulDiskIntByFFT(engine.Disk, X, X, P, 1);
    UpdateDiskInt(P);
    mpz_t exact;
    mpz_init(exact);
    Product(exact, x, x);
    EXPECT_EQ(S._N, P._N);
    EXPECT_EQ(S._Offset, P._Offset);
    EXPECT_EQ(S._Offset, -2 * c.n + 2 * c.n - S._N);
    ExpectNormalised(S);
    if (c.keep == 0) {
      EXPECT_EQ(Limbs(S), Limbs(P));
      EXPECT_EQ(Distance(S, exact, -2 * c.n), 0);
    } else {
      EXPECT_LE(Distance(S, exact, -2 * c.n), TruncationSlack(c.n, c.n));
      EXPECT_LE(Distance(P, exact, -2 * c.n), TruncationSlack(c.n, c.n));
    }
    mpz_clear(exact);
  }
}

TEST_F(DiskMultiplyTest, ShiftAndAddPlacesTheShiftedNumberAboveTheAddend) {
  DiskInt x = MakeDisk("x", {7, 8}, 10), y = MakeDisk("y", {1, 2, 3, 4}, 10);
  ShiftAndAdd(engine.Disk, x, 3, y, 1);
  EXPECT_EQ(x._N, 5);
  EXPECT_EQ(x._Offset, -5);
  EXPECT_EQ(Limbs(x), (std::vector<double>{1, 2, 3, 11, 8}));

  // A subtraction whose borrow runs through the shifted limbs, longer than
  // one block of k limbs: x B^a - y against GMP.
  struct ShiftCase {
    int32_t nx, a, ny, s;
  };
  const ShiftCase cases[] = {{k + 5, 2 * k, 2 * k + 3, -1}, {3, 700, 700, 1}, {3, 700, 500, 1}, {2 * k, k, k, -1}};
  for (const ShiftCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "nx=" << c.nx << " a=" << c.a << " ny=" << c.ny << " s=" << c.s);
    std::vector<double> xs = RandomLimbs(c.nx, 21 + c.nx), ys = RandomLimbs(c.ny, 23 + c.ny);
    // Zero limbs at the bottom of x make the borrow run.
    for (int i = 0; i < std::min(c.nx - 1, 4); i++) xs[i] = 0;
    DiskInt X = MakeDisk("x", xs, c.nx + c.a + 1), Y = MakeDisk("y", ys, c.ny);
    ShiftAndAdd(engine.Disk, X, c.a, Y, c.s);
    mpz_t expected, yv, b;
    mpz_inits(expected, yv, b, nullptr);
    ToMpz(expected, xs);
    mpz_ui_pow_ui(b, 1000000, 2 * c.a);
    mpz_mul(expected, expected, b);
    ToMpz(yv, ys);
    if (c.s > 0)
      mpz_add(expected, expected, yv);
    else
      mpz_sub(expected, expected, yv);
    EXPECT_EQ(X._Offset, -(c.nx + c.a));
    EXPECT_EQ(Distance(X, expected, X._Offset), 0);
    ExpectNormalised(X);
    mpz_clears(expected, yv, b, nullptr);
  }
}

}  // namespace
