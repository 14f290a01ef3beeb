#include "bignum/bigint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "fft/fft_dispatch.h"
#include "support/fatal.h"
#include "support/limbs.h"

namespace {
using Limbs = std::vector<double>;
constexpr double B = BigIntBase;

std::string Fault(const BigInt& x) { return NormalisationFault(x._Digits, x._N, B); }

// Which record receives the result: a fresh one, or one of the operands.
enum class Target { Fresh, First, Second };
const Target AllTargets[] = {Target::Fresh, Target::First, Target::Second};

// A random number of n limbs, negative on request, at the given offset and capacity.
BigInt RandomBigInt(std::mt19937_64& rng, int32_t n, bool negative, int32_t offset, int32_t alloc) {
  return MakeBigInt(RandomLimbs(rng, n, B, negative), alloc, offset);
}

// value(x) truncated to the limbs at or above `offset` (floor, as the
// operations drop the low limbs of the operand with the lower offset; an
// operand lying wholly below contributes nothing, whatever its sign).
mpz_class TruncatedTo(const BigInt& x, int32_t offset) {
  if (x._N + x._Offset <= offset) return 0;
  mpz_class v = Value(x, x._Offset < offset ? x._Offset : offset);
  if (x._Offset >= offset) return v;
  mpz_class scale;
  mpz_ui_pow_ui(scale.get_mpz_t(), 10, 12UL * unsigned(offset - x._Offset));
  mpz_class q;
  mpz_fdiv_q(q.get_mpz_t(), v.get_mpz_t(), scale.get_mpz_t());
  return q;
}
}  // namespace

TEST(TrimAndUpdateBigInt, EdgeCases) {
  struct Case {
    const char* name;
    Limbs in;
    int32_t alloc;
    bool update;  // UpdateBigInt, else TrimBigInt alone
    Limbs out;
  };
  const Case cases[] = {
      {"carry out of the bottom limb", {1e12, 0}, 4, true, {0, 1}},
      {"lone -1 stays", {-1}, 4, true, {-1}},
      {"-5 with room grows a -1 limb", {-5}, 2, true, {1e12 - 5, -1}},
      {"-5 without room stays in the top limb", {-5}, 1, true, {-5}},
      {"carry needs a new limb", {999999999999.0, 999999999999.0 + 1}, 3, true, {999999999999.0, 0, 1}},
      {"negative middle limb borrows", {5, -1, 7}, 3, true, {5, 999999999999.0, 6}},
      {"convolution-sized limbs", {3e15, 2e15 + 7}, 4, true, {0, 3007, 2000}},
      {"negative top run folds", {5, 999999999999.0, -1}, 3, false, {5, -1}},
      {"long negative top run folds", {5, 999999999999.0, 999999999999.0, -1}, 4, false, {5, -1}},
      {"zero trims to one limb", {0, 0, 0}, 3, false, {0}},
      {"negative zero on top is zero", {7, -0.0}, 2, false, {7}},
      {"zero top limbs dropped", {1, 2, 0, 0}, 4, false, {1, 2}},
      {"-1 alone over 999999999999 limbs", {999999999999.0, -1}, 2, false, {-1}},
  };
  for (const Case& c : cases) {
    BigInt x = MakeBigInt(c.in, c.alloc);
    if (c.update)
      UpdateBigInt(x);
    else
      EXPECT_EQ(TrimBigInt(x), int32_t(c.out.size())) << c.name;
    EXPECT_EQ(LimbVector(x), c.out) << c.name;
    EXPECT_EQ(x._Offset, 0) << c.name;
  }
}

TEST(UpdateBigInt, RandomLimbValuesKeepTheirSum) {
  // Limbs as a rounded convolution leaves them: any integer below 2^53 in magnitude.
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<int64_t> wide(-(int64_t(1) << 52), int64_t(1) << 52);
  for (int round = 0; round < 200; round++) {
    int32_t n = 1 + round % 9;
    Limbs limbs(static_cast<size_t>(n));
    for (double& d : limbs) d = double(wide(rng));
    BigInt x = MakeBigInt(limbs, n + 2);
    mpz_class expected = Value(x);
    UpdateBigInt(x);
    ASSERT_EQ(Value(x), expected) << round;
    ASSERT_EQ(Fault(x), "") << round;
  }
}

TEST(UpdateBigInt, CarriesRippleAndColumnsNearTheExactLimit) {
  // Carries that run through whole stretches of limbs, in both directions,
  // and columns just below 2^53, where floor(c 10^-12) is one too high; in
  // pairs of limbs (SSE2) and in fours (AVX2, where the processor has it).
  const fftk::VectorPath initial = fftk::ActiveVectorPath();
  for (fftk::VectorPath path : {fftk::VectorPath::SSE2, fftk::VectorPath::AVX2}) {
    if (!fftk::SelectVectorPath(path)) continue;
    SCOPED_TRACE(path == fftk::VectorPath::AVX2 ? "AVX2" : "SSE2");
    const double T = 999999999999.0;
    struct Case { const char* name; Limbs in, out; };
    const Case cases[] = {
        {"carry through a run of top limbs", {1e12, T, T, T, T, T, T, T, T}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"carry through an even run", {T + 1, T, T, T, T, T, T, T}, {0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"borrow through a run of zeros", {-1, 0, 0, 0, 0, 0, 5}, {T, T, T, T, T, T, 4}},
        {"column just below a multiple", {8191999999999999.0, 0}, {T, 8191}},
        {"negative column just above a multiple", {-8191999999999999.0, 8192}, {1}},
        // Columns whose sum with the carry in still lies below 2^53.
        {"largest columns", {9007199254730000.0, 9007199254730000.0, 9007199254730000.0},
         {199254730000.0, 199254739007.0, 199254739007.0, 9007}},
    };
    for (const Case& c : cases) {
      BigInt x = MakeBigInt(c.in, int32_t(c.in.size()) + 1);
      UpdateBigInt(x);
      EXPECT_EQ(LimbVector(x), c.out) << c.name;
    }
    // Random limbs of up to 2^53 in magnitude, or runs of 0 and 999999999999
    // under a carry, over lengths on both sides of the two-limb steps.
    std::mt19937_64 rng(53);
    const int64_t limit = (int64_t(1) << 53) - (int64_t(1) << 14);  // room for a carry in
    std::uniform_int_distribution<int64_t> wide(-limit, limit);
    std::uniform_int_distribution<int> pick(0, 3);
    for (int round = 0; round < 300; round++) {
      const int32_t n = 1 + round % 40;
      Limbs limbs(static_cast<size_t>(n));
      for (double& d : limbs) {
        const int p = pick(rng);
        d = p == 0 ? 0.0 : p == 1 ? T : double(wide(rng));
      }
      BigInt x = MakeBigInt(limbs, n + 2);
      mpz_class expected = Value(x);
      UpdateBigInt(x);
      ASSERT_EQ(Value(x), expected) << round;
      ASSERT_EQ(Fault(x), "") << round;
      for (int32_t i = 0; i < x._N; i++) ASSERT_FALSE(std::signbit(x._Digits[i]) && x._Digits[i] == 0.0) << round;
    }
  }
  fftk::SelectVectorPath(initial);
}

TEST(NewBigInt, CapacityOffsetAndGuardLimb) {
  int64_t before = TotalAllocatedBytes;
  BigInt x;
  x._Offset = 9;
  NewBigInt(x, 100);
  EXPECT_EQ(x._Alloc, 100);
  EXPECT_EQ(x._Offset, 0);
  EXPECT_EQ(x._Digits[100], 0.0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(x._Digits) % 8, 0u);
  EXPECT_EQ(TotalAllocatedBytes - before, 808);
}

TEST(AddSubstractBigInt, EdgeCases) {
  {
    // The lower limb of b lies below a's offset and is dropped.
    BigInt a = MakeBigInt({1}, 2, 0), b = MakeBigInt({1}, 2, -1), r = MakeBigInt({}, 3);
    AddBigInt(a, b, r);
    EXPECT_EQ(LimbVector(r), Limbs{1});
    EXPECT_EQ(r._Offset, 0);
  }
  {
    BigInt a = MakeBigInt({1}, 2), b = MakeBigInt({2}, 2), r = MakeBigInt({}, 2);
    SubstractBigInt(a, b, r);
    EXPECT_EQ(LimbVector(r), Limbs{-1});
  }
  {
    // A borrow into the top -1 of a negative a against a limb 999999999999
    // goes a full base below zero; it must still end in a negative top limb.
    BigInt a = MakeBigInt({0, -1}, 3), b = MakeBigInt({1, 999999999999.0}, 3), r = MakeBigInt({}, 3);
    mpz_class expected = Value(a) - Value(b);
    SubstractBigInt(a, b, r);
    EXPECT_EQ(Value(r), expected);
    EXPECT_EQ(Fault(r), "");
    EXPECT_EQ(LimbVector(r), (Limbs{999999999999.0, 999999999999.0, -2}));  // the borrow of two on top
  }
  {
    // 1 + (-1) cancels to one zero limb; a carry out of the top becomes a limb.
    BigInt a = MakeBigInt({1}, 2), m1 = MakeBigInt({-1}, 2), r = MakeBigInt({}, 2);
    AddBigInt(a, m1, r);
    EXPECT_EQ(LimbVector(r), Limbs{0});
    BigInt big = MakeBigInt({999999999999.0, 999999999999.0}, 3);
    AddBigInt(big, a, big);
    EXPECT_EQ(LimbVector(big), (Limbs{0, 0, 1}));
  }
}

TEST(AddSubstractBigInt, MatchGmpWithOffsetsSignsAndInPlace) {
  std::mt19937_64 rng(2024);
  std::uniform_int_distribution<int> len(1, 12), off(-3, 3), coin(0, 1);
  for (int round = 0; round < 400; round++) {
    for (Target target : AllTargets) {
      const bool subtract = round % 2 == 1;
      const int32_t na = len(rng), nb = len(rng);
      const int32_t alloc = 32;
      BigInt a = RandomBigInt(rng, na, coin(rng), off(rng), alloc);
      BigInt b = RandomBigInt(rng, nb, coin(rng), off(rng), alloc);
      const int32_t offset = std::max(a._Offset, b._Offset);
      mpz_class x = TruncatedTo(a, offset), y = TruncatedTo(b, offset);
      mpz_class expected = subtract ? mpz_class(x - y) : mpz_class(x + y);
      BigInt fresh = MakeBigInt({}, alloc);
      BigInt& r = target == Target::Fresh ? fresh : target == Target::First ? a : b;
      if (subtract)
        SubstractBigInt(a, b, r);
      else
        AddBigInt(a, b, r);
      ASSERT_EQ(r._Offset, offset) << round;
      ASSERT_EQ(Value(r, offset), expected) << round << (subtract ? " subtract" : " add");
      ASSERT_EQ(Fault(r), "") << round;
    }
  }
}

TEST(ShortMulBigInt, MatchesGmpInPlaceAndNegative) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int32_t> mult(0, 3000);
  std::uniform_int_distribution<int> len(1, 20), off(-5, 5), coin(0, 1);
  for (int round = 0; round < 300; round++) {
    const int32_t m = round == 0 ? 3000 : mult(rng);
    const bool inPlace = round % 2 == 0;
    BigInt a = RandomBigInt(rng, len(rng), coin(rng), off(rng), 24);
    mpz_class expected = LimbsValue(a._Digits, a._N, B) * m;
    const int32_t offset = a._Offset;
    BigInt fresh = MakeBigInt({}, 24);
    BigInt& r = inPlace ? a : fresh;
    ShortMulBigInt(a, m, r);
    ASSERT_EQ(r._Offset, offset);
    ASSERT_EQ(LimbsValue(r._Digits, r._N, B), expected) << round << " m=" << m;
    ASSERT_EQ(Fault(r), "") << round;
  }
}

TEST(ShortDivBigInt, ExactQuotientsMatchGmp) {
  std::mt19937_64 rng(99);
  std::uniform_int_distribution<int32_t> div(1, 1000);
  std::uniform_int_distribution<int> len(1, 20);
  for (int round = 0; round < 300; round++) {
    const int32_t m = round == 0 ? 1000 : div(rng);
    Limbs limbs = RandomLimbs(rng, len(rng), B);
    mpz_class q = LimbsValue(limbs.data(), int32_t(limbs.size()), B);
    BigInt a = MakeBigInt(LimbsOf(q * m, B), 24, -2);
    BigInt fresh = MakeBigInt({}, 24, -2);
    BigInt& r = round % 2 ? a : fresh;
    ShortDivBigInt(a, m, r);
    ASSERT_EQ(r._Offset, -2);
    ASSERT_EQ(LimbsValue(r._Digits, r._N, B), q) << round << " m=" << m;
  }
  // 1/3 in doubles is below a third: the 0.1 of the last limb rounds 3/3 back to 1.
  BigInt three = MakeBigInt({3}, 1);
  ShortDivBigInt(three, 3, three);
  EXPECT_EQ(LimbVector(three), Limbs{1});
}

TEST(ShortDivBigInt, InexactQuotientIsTruncatedWithinOne) {
  std::mt19937_64 rng(5);
  std::uniform_int_distribution<int32_t> div(2, 1000);
  for (int round = 0; round < 200; round++) {
    const int32_t m = div(rng);
    BigInt a = MakeBigInt(RandomLimbs(rng, 1 + round % 15, B), 16);
    mpz_class exact = Value(a) / m;
    ShortDivBigInt(a, m, a);
    mpz_class diff = Value(a) - exact;
    ASSERT_TRUE(diff == 0 || diff == 1) << round << " m=" << m;
  }
}

TEST(ShortMulDivBigInt, WarnAboveTheirBoundsAndGoOn) {
  struct Case { bool multiply; int32_t m; const char* warning; };
  const Case cases[] = {
      {true, 3000, ""},
      {true, 3001, "WARNING in ShortMulBigInt, m=3001 is too big\n"},
      {false, 1000, ""},
      {false, 1001, "WARNING in ShortDivBigInt, m=1001 is too big\n"},
  };
  for (const Case& c : cases) {
    BigInt x = MakeBigInt({c.multiply ? 7.0 : 7.0 * c.m}, 2);
    testing::internal::CaptureStdout();
    if (c.multiply)
      ShortMulBigInt(x, c.m, x);
    else
      ShortDivBigInt(x, c.m, x);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.warning);
    EXPECT_EQ(LimbVector(x), Limbs{c.multiply ? 7.0 * c.m : 7.0});
  }
}

TEST(BigIntLinearDeathTest, CapacityProblemsAreFatal) {
  struct Case { void (*run)(); const char* message; };
  const Case cases[] = {
      {[] {
         BigInt x = MakeBigInt({2e12}, 1);
         UpdateBigInt(x);
       },
       "ERROR in UpdateBigInt, allocation of a is too small"},
      {[] {
         BigInt a = MakeBigInt({999999999999.0}, 1), b = MakeBigInt({1}, 1), r = MakeBigInt({}, 1);
         AddBigInt(a, b, r);
       },
       "Allocation problem in AddBigInt"},
      {[] {
         BigInt a = MakeBigInt({1, 2, 3}, 3), b = MakeBigInt({1}, 1), r = MakeBigInt({}, 2);
         SubstractBigInt(a, b, r);
       },
       "Allocation Problem in SubstractBigInt"},
      {[] {
         BigInt a = MakeBigInt({1, 2}, 2), r = MakeBigInt({}, 1);
         ShortMulBigInt(a, 2, r);
       },
       "ERROR in ShortMulBigInt"},
      {[] {
         BigInt a = MakeBigInt({1, 2}, 2), r = MakeBigInt({}, 1);
         ShortDivBigInt(a, 2, r);
       },
       "ERROR in ShortDivBigInt, allocation of r is too small"},
  };
  for (const Case& c : cases) EXPECT_FATAL(c.run(), c.message);
}
