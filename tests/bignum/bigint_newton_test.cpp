#include "bignum/bigint_newton.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bignum/bigint_multiply.h"
#include "bignum/quotient_check.h"
#include "runtime/runtime.h"
#include "fft/fft.h"
#include "support/fatal.h"
#include "support/limbs.h"

// The engine of this file's products: its tables and its one workspace.
FFTState Engine;

namespace {

mpz_class LimbValue(const double* d, int32_t n) { return LimbsValue(d, n, BigIntBase); }

struct Num {
  std::vector<double> store;
  BigInt x;
  Num(const std::vector<double>& limbs, int32_t alloc, int32_t offset = 0)
      : store(static_cast<size_t>(alloc) + 1, 0.0) {
    std::copy(limbs.begin(), limbs.end(), store.begin());
    x._N = int32_t(limbs.size());
    x._Alloc = alloc;
    x._Offset = offset;
    x._Digits = store.data();
  }
};

std::vector<double> Random(std::mt19937_64& rng, int32_t n) { return RandomLimbs(rng, n, BigIntBase); }

void UseFFT(int32_t N) {
  static int32_t current = 0;
  if (current == N) return;
  InitFFT(Engine, N);
  current = N;
}

// |y - exact| in units of y's last limb, where y is read as the integer of
// its limbs and exact is the integer the limbs should hold.
double UnitsOff(const BigInt& y, const mpz_class& exact) {
  mpz_class diff = LimbValue(y._Digits, y._N) - exact;
  return std::abs(mpz_get_d(diff.get_mpz_t()));
}

// floor(B^k / sqrt(K)) = floor(sqrt(floor(B^2k / K))).
mpz_class InvSqrtLimbs(int32_t K, int32_t k) {
  mpz_class q = BasePower(2 * int64_t(k)) / K, root;
  mpz_sqrt(root.get_mpz_t(), q.get_mpz_t());
  return root;
}

// ---- reciprocal -------------------------------------------------------------

TEST(InvBigInt, ReciprocalOfThree) {
  UseFFT(1024);
  Num a({3.0}, 1), y({}, 12), s({}, 40);
  const int32_t offset = InvBigInt(Engine.Work, a.x, y.x, s.x);
  EXPECT_EQ(offset, y.x._Offset);
  EXPECT_GE(y.x._N, 11);
  EXPECT_EQ(y.x._Offset, -y.x._N);  // y = 0.333...
  for (int32_t i = 1; i < y.x._N; i++) EXPECT_EQ(y.x._Digits[i], 333333333333.0) << i;
  EXPECT_NEAR(y.x._Digits[0], 333333333333.0, 2.0);
}

TEST(InvBigInt, RandomDivisorsToTheirCapacity) {
  struct Case {
    int32_t N, na, alloc;
  };
  // Capacities below and above 256 limbs (the first cut), and longer than
  // N/3, where the truncated products work in slices.
  const Case cases[] = {
      {1024, 1, 40},    {1024, 2, 20},     {1024, 50, 200},  {1024, 400, 255},
      {1024, 300, 300}, {1024, 2000, 1000}, {1024, 20, 2500}, {65536, 30000, 20000},
  };
  std::mt19937_64 rng(11);
  for (const Case& c : cases) {
    UseFFT(c.N);
    SCOPED_TRACE(testing::Message() << "N=" << c.N << " na=" << c.na << " alloc=" << c.alloc);
    Num a(Random(rng, c.na), c.na, 17), y({}, c.alloc), s({}, 3 * c.alloc + 8);
    const int32_t offset = InvBigInt(Engine.Work, a.x, y.x, s.x);
    EXPECT_GE(y.x._N, c.alloc - 1);
    EXPECT_LE(y.x._N, c.alloc);
    EXPECT_EQ(offset, 1 - y.x._N - c.na - 17);
    // y's limbs approximate B^-offset / a_int / B^17.
    const mpz_class exact = BasePower(-int64_t(offset) - 17) / LimbValue(a.x._Digits, c.na);
    EXPECT_LE(UnitsOff(y.x, exact), 4.0);
  }
}

// ---- quotient -----------------------------------------------------------------

TEST(DivBigInt, QuotientsToThePrecisionOfQ) {
  struct Case {
    int32_t N, M, nq, nd;
    int32_t qSpare = 1;  // q's capacity above M
  };
  // q of capacity M + 1, d and the scratch r of capacity M; or all three of
  // capacity M, as the pi driver sizes them, so that the first products go
  // into the scratch and the records trade their limbs. d about N/3 long
  // needs no correction pass; longer ones run the passes, with and without
  // the update of d's error.
  const Case cases[] = {
      {1024, 341, 341, 341},    {1024, 700, 690, 700},    {1024, 2000, 2001, 2000},
      {1024, 3000, 3001, 2990}, {1024, 3000, 3001, 3000}, {4096, 6000, 6001, 5990},
      {1024, 700, 690, 700, 0}, {1024, 2000, 2000, 2000, 0}, {4096, 6000, 6000, 5990, 0},
  };
  std::mt19937_64 rng(12);
  for (const Case& c : cases) {
    UseFFT(c.N);
    SCOPED_TRACE(testing::Message() << "N=" << c.N << " nq=" << c.nq << " nd=" << c.nd);
    Num q(Random(rng, c.nq), c.M + c.qSpare, -5), d(Random(rng, c.nd), c.M, 3);
    Num r({}, c.M), y({}, c.N / 3 + 8);
    BigInt w;
    const mpz_class qv = LimbValue(q.x._Digits, c.nq), dv = LimbValue(d.x._Digits, c.nd);
    DivBigInt(Engine.Work, q.x, d.x, r.x, w, y.x);
    // q / d = qv B^-5 / (dv B^3): the result's limbs against the exact
    // quotient at the result's offset. d keeps M limbs of its product with
    // the reciprocal, and the corrections stop when at most 4 limbs of the
    // error are left, so the quotient's relative precision is B^(5-M).
    const int64_t shift = -int64_t(q.x._Offset) - 8;
    ASSERT_GE(shift, 0);
    const mpz_class exact = qv * BasePower(shift) / dv;
    EXPECT_GE(q.x._N, c.M - 1);
    mpz_class diff = LimbValue(q.x._Digits, q.x._N) - exact;
    diff = abs(diff) * BasePower(c.M - 5);
    EXPECT_TRUE(diff < exact) << "relative error above B^(5-M)";
  }
}

// A wrong limb in the first product of a stage check: that product carries
// no residue check of its own, so the check makes it again (checked) and a
// right result still passes; a wrong one fails whatever the products did.
int FaultyProducts = 0;
void SpoilProduct(double* limbs, int32_t n) {
  if (FaultyProducts == 0) return;
  FaultyProducts--;
  limbs[n / 2] += 1;
}

TEST(DivBigInt, QuotientCheckThroughAWrongProduct) {
  UseFFT(1024);
  std::mt19937_64 rng(13);
  const int32_t M = 3000;
  for (int32_t wrongLimb : {-1, 3, 1500, M - 1}) {
    for (int faults : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "wrong limb " << wrongLimb << ", faulty products " << faults);
      Num q(Random(rng, M + 1), M + 1, -5), d(Random(rng, M), M, 3);
      Num r({}, M), y({}, 1024 / 3 + 8), room({}, M + 2), product({}, M + 2);
      BigInt w;
      QuotientCheck check;
      LendQuotientCheckRoom(check, room.x._Digits, M + 2);
      StartQuotientCheck(check, q.x, d.x);
      DivBigInt(Engine.Work, q.x, d.x, r.x, w, y.x);
      if (wrongLimb >= 0) q.x._Digits[wrongLimb] = q.x._Digits[wrongLimb] == 0 ? 1 : q.x._Digits[wrongLimb] - 1;
      FaultyProducts = faults;
      Engine.Work.ProductFault = SpoilProduct;
      EXPECT_EQ(FinishQuotientCheck(check, Engine.Work, q.x, product.x), wrongLimb < 0);
      Engine.Work.ProductFault = nullptr;
      if (wrongLimb < 0) {
        EXPECT_EQ(FaultyProducts, 0);
      }
    }
  }
}

// The division proves its quotient from its own steps: no product q B for
// a right one; a fault inside it (a wrong reciprocal, a wrong limb of q or
// of the error after a pass) or in q after it leaves the product to decide,
// and the verdict is "passed" only for a q within the check's bound of the
// exact quotient (GMP), whatever the fault did.
int ProductsMade = 0;
void CountProduct(double*, int32_t) { ProductsMade++; }

const char* DivisionFaultPlace = nullptr;
int32_t DivisionFaultLimb = 0;  // from the bottom; negative: from the top
void PutDivisionFault(const char* place, double* limbs, int32_t n) {
  if (DivisionFaultPlace == nullptr || std::string(place) != DivisionFaultPlace) return;
  const int32_t at = DivisionFaultLimb >= 0 ? DivisionFaultLimb : n + DivisionFaultLimb;
  if (at < 0 || at >= n) return;
  limbs[at] = limbs[at] == 0 ? 1 : limbs[at] - 1;
}

TEST(DivBigInt, QuotientProvenByItsSteps) {
  struct Shape {
    int32_t N, M, nq, nd;
    int32_t qSpare = 1;  // q's capacity above M
  };
  // As in the test above: passes with and without the update of d, and
  // records of one capacity that trade their limbs.
  const Shape shapes[] = {{1024, 700, 690, 700},     {1024, 2000, 2001, 2000},   {1024, 3000, 3001, 2990},
                          {4096, 6000, 6001, 5990},  {4096, 6000, 6000, 5990, 0}};
  struct Fault {
    const char* place;  // null: none, "after": q once the division is over
    int32_t limb;
    bool spoils;        // the quotient certainly comes out wrong
  };
  const Fault faults[] = {
      {nullptr, 0, false},          {"after", 3, false},          {"after", -300, true},
      {"after", -1, true},          {"reciprocal", -1, false},    {"reciprocal", 60, false},
      {"reciprocal", 0, false},     {"quotient step", 3, false},  {"quotient step", -300, true},
      {"quotient step", -1, true},  {"divisor step", 0, false},   {"divisor step", -1, false},
  };
  std::mt19937_64 rng(14);
  for (const Shape& c : shapes) {
    UseFFT(c.N);
    const std::vector<double> ql = Random(rng, c.nq), dl = Random(rng, c.nd);
    for (const Fault& f : faults) {
      SCOPED_TRACE(testing::Message() << "N=" << c.N << " M=" << c.M << " fault " << (f.place ? f.place : "none")
                                      << " at " << f.limb);
      Num q(ql, c.M + c.qSpare, -5), d(dl, c.M, 3), r({}, c.M), y({}, c.N / 3 + 8), room({}, c.M + 2),
          product({}, c.M + 2);
      BigInt w;
      QuotientCheck check;
      LendQuotientCheckRoom(check, room.x._Digits, c.M + 2);
      StartQuotientCheck(check, q.x, d.x);
      check.Step.Fault = PutDivisionFault;
      DivisionFaultPlace = f.place;
      DivisionFaultLimb = f.limb;
      DivBigInt(Engine.Work, q.x, d.x, r.x, w, y.x, &check.Step);
      DivisionFaultPlace = nullptr;
      if (f.place != nullptr && std::string(f.place) == "after") {
        const int32_t at = f.limb >= 0 ? f.limb : q.x._N + f.limb;
        q.x._Digits[at] = q.x._Digits[at] == 0 ? 1 : q.x._Digits[at] - 1;
      }
      ProductsMade = 0;
      Engine.Work.ProductFault = CountProduct;
      const bool passed = FinishQuotientCheck(check, Engine.Work, q.x, product.x);
      Engine.Work.ProductFault = nullptr;
      // A limb changed after a pass breaks the make-over by residues.
      if (f.place != nullptr && std::string(f.place).find(" step") != std::string::npos) {
        EXPECT_FALSE(check.Step.Verified);
      }
      if (f.place == nullptr) {
        EXPECT_TRUE(check.Step.Verified);
        EXPECT_TRUE(passed);
        EXPECT_EQ(ProductsMade, 0);
      }
      // |A - q B| against B^W, W the weight the check compares from (two
      // limbs above the bottom of q B truncated to q's limbs, or A's
      // offset when that is higher): A = ql B^-5, B = dl B^3, q = its
      // limbs B^q.offset.
      const int32_t W = std::max(q.x._Offset + 3 + c.nd + 2, -5);
      const mpz_class A = LimbValue(ql.data(), c.nq), B = LimbValue(dl.data(), c.nd);
      const mpz_class qv = LimbValue(q.x._Digits, q.x._N);
      // Every term at the common weight q.offset + 3 (below -5 and W).
      const int64_t up = -5 - (q.x._Offset + 3);
      ASSERT_GE(up, 0);
      mpz_class err = abs(A * BasePower(up) - qv * B);
      const int64_t atW = W - (q.x._Offset + 3);
      if (passed) {
        EXPECT_TRUE(err <= 3 * BasePower(atW)) << "a wrong quotient passed";
      }
      if (f.spoils) {
        EXPECT_FALSE(passed);
      }
      if (err > 3 * BasePower(atW)) {
        EXPECT_FALSE(passed);
      }
    }
  }
}

// ---- inverse square root --------------------------------------------------------

TEST(ShortSqrtInvBigInt, KnownLeadingLimbs) {
  UseFFT(1024);
  struct Case {
    int32_t K;
    double top;
  };
  for (Case c : {Case{10005, 9997500937.0}, Case{8, 353553390593.0}}) {
    Num y({}, 10), s({}, 40);
    ShortSqrtInvBigInt(Engine.Work, c.K, y.x, s.x);
    EXPECT_EQ(y.x._N, 10);
    EXPECT_EQ(y.x._Offset, -10);
    EXPECT_EQ(y.x._Digits[9], c.top) << c.K;
    EXPECT_LE(UnitsOff(y.x, InvSqrtLimbs(c.K, 10)), 2.0) << c.K;
  }
}

TEST(ShortSqrtInvBigInt, RandomCapacitiesAgainstGmp) {
  struct Case {
    int32_t N, K, alloc;
  };
  // 1003 = 17 x 59 passes the factor rule; 999 and 2 are single factors;
  // capacities around the first cut and beyond N/3.
  const Case cases[] = {
      {1024, 2, 12},     {1024, 10005, 255},  {1024, 8, 256},    {1024, 1003, 300},
      {1024, 999, 1000}, {1024, 10005, 3000}, {65536, 2, 30000},
  };
  for (const Case& c : cases) {
    UseFFT(c.N);
    SCOPED_TRACE(testing::Message() << "N=" << c.N << " K=" << c.K << " alloc=" << c.alloc);
    Num y({}, c.alloc), s({}, 3 * c.alloc + 8);
    ShortSqrtInvBigInt(Engine.Work, c.K, y.x, s.x);
    EXPECT_EQ(y.x._N, c.alloc);
    EXPECT_EQ(y.x._Offset, -c.alloc);
    EXPECT_LE(UnitsOff(y.x, InvSqrtLimbs(c.K, c.alloc)), 4.0);
  }
}

// c y^2 reads as 1 down to the last limbs of a right root; a root off by one
// unit at any limb above the slack is found.
TEST(ShortSqrtInvBigInt, CheckBySquaringFindsAWrongLimb) {
  struct Case {
    int32_t N, K, alloc;
  };
  const Case cases[] = {{1024, 10005, 255}, {1024, 8, 300}, {65536, 10005, 30000}, {65536, 8, 20001}};
  for (const Case& c : cases) {
    UseFFT(c.N);
    SCOPED_TRACE(testing::Message() << "N=" << c.N << " K=" << c.K << " alloc=" << c.alloc);
    Num y({}, c.alloc), s({}, 3 * c.alloc + 8);
    ShortSqrtInvBigInt(Engine.Work, c.K, y.x, s.x);
    EXPECT_LE(InvSqrtCheckLimbs(Engine.Work, c.K, y.x, s.x), InvSqrtCheckSlack);
    // A wrong square (once, then once more: the second is found by the
    // checked square's residue and made again in a smaller shape).
    for (int faults : {1, 2}) {
      FaultyProducts = faults;
      Engine.Work.ProductFault = SpoilProduct;
      EXPECT_LE(InvSqrtCheckLimbs(Engine.Work, c.K, y.x, s.x), InvSqrtCheckSlack) << faults;
      Engine.Work.ProductFault = nullptr;
      EXPECT_EQ(FaultyProducts, 0);
    }
    for (int32_t k : {InvSqrtCheckSlack, c.alloc / 2, c.alloc - 1}) {
      const double before = y.x._Digits[k];
      y.x._Digits[k] = before == 0 ? 1 : before - 1;
      EXPECT_GT(InvSqrtCheckLimbs(Engine.Work, c.K, y.x, s.x), InvSqrtCheckSlack) << "limb " << k;
      y.x._Digits[k] = before;
    }
  }
}

// The last Newton step made over by residues proves a right root without
// the square; a root changed since (a wrong limb at the slack, the middle,
// the top) goes to the square, which finds it.

TEST(ShortSqrtInvBigInt, CheckByTheLastStep) {
  struct Case {
    int32_t N, K, alloc;
  };
  const Case cases[] = {{1024, 10005, 255}, {1024, 8, 300}, {1024, 10005, 3000}, {65536, 10005, 30000}, {65536, 8, 20001}};
  for (const Case& c : cases) {
    UseFFT(c.N);
    SCOPED_TRACE(testing::Message() << "N=" << c.N << " K=" << c.K << " alloc=" << c.alloc);
    Num y({}, c.alloc), s({}, 3 * c.alloc + 8);
    InvSqrtStepCheck step;
    ShortSqrtInvBigInt(Engine.Work, c.K, y.x, s.x, &step);
    EXPECT_TRUE(step.Verified);
    EXPECT_LE(UnitsOff(y.x, InvSqrtLimbs(c.K, c.alloc)), 4.0);
    ProductsMade = 0;
    Engine.Work.ProductFault = CountProduct;
    EXPECT_EQ(InvSqrtCheckLimbs(Engine.Work, c.K, y.x, s.x, &step), 0);
    EXPECT_EQ(ProductsMade, 0);
    Engine.Work.ProductFault = nullptr;
    for (int32_t k : {InvSqrtCheckSlack, c.alloc / 2, c.alloc - 1}) {
      const double before = y.x._Digits[k];
      y.x._Digits[k] = before == 0 ? 1 : before - 1;
      EXPECT_GT(InvSqrtCheckLimbs(Engine.Work, c.K, y.x, s.x, &step), InvSqrtCheckSlack) << "limb " << k;
      y.x._Digits[k] = before;
    }
  }
}

TEST(ShortSqrtInvBigInt, PrimeAboveAThousandIsFatal) {
  UseFFT(1024);
  Num y({}, 10), s({}, 40);
  EXPECT_FATAL(ShortSqrtInvBigInt(Engine.Work, 1009, y.x, s.x), "Error in ShortSqrtInvBigInt, K is too large");
}

}  // namespace
