#include "bignum/smallint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "fft/fft_dispatch.h"
#include "support/fatal.h"
#include "support/limbs.h"

namespace {
using Limbs = std::vector<double>;
constexpr double B = SmallIntBase;

std::string Fault(const SmallInt& x) { return NormalisationFault(x._Digits, x._N, B); }
mpz_class ValueOf(const Limbs& v) { return LimbsValue(v.data(), int32_t(v.size()), B); }

enum class Target { Fresh, First, Second };
const Target AllTargets[] = {Target::Fresh, Target::First, Target::Second};
const char* Name(Target t) { return t == Target::Fresh ? "fresh" : t == Target::First ? "r=a" : "r=b"; }
}  // namespace

TEST(SmallInt, EdgeCases) {
  struct Case {
    const char* name;
    std::function<Limbs()> run;
    Limbs expected;
    const char* console;
  };
  auto mul = [](Limbs a, Limbs b, int32_t alloc) {
    SmallInt x = MakeSmallInt(a, alloc), y = MakeSmallInt(b, alloc), r = MakeSmallInt({}, alloc);
    MulSmallInt(x, y, r);
    return LimbVector(r);
  };
  const Case cases[] = {
      {"short product's carry fills two limbs",
       [] {
         SmallInt x = MakeSmallInt({999999}, 4);
         ShortMulSmallInt(x, 1e9, x);
         return LimbVector(x);
       },
       {0, 999000, 999}, ""},
      {"inexact short division warns",
       [] {
         SmallInt x = MakeSmallInt({0, 1}, 4);
         ShortDivSmallInt(x, 3, x);
         return LimbVector(x);
       },
       {333333}, "Carry is not zero in ShortDivSmallInt\n"},
      {"quotient digit settled where the rounded inverse misses",
       [] {
         // 36557038 = 49 times 746062, but floor(36557038 (1/49)) is 746061.
         SmallInt x = MakeSmallInt({0, 557038, 36}, 4);
         ShortDivSmallInt(x, 49, x);
         return LimbVector(x);
       },
       {0, 746062}, ""},
      {"inexact long division warns",
       [] {
         SmallInt x = MakeSmallInt({1, 0, 0, 7}, 4);
         ShortDivSmallInt(x, 7e11, x);  // 7 10^18 + 1 = 10^7 (7 10^11) + 1
         return LimbVector(x);
       },
       {0, 10}, "Carry is not zero in LongShortDivSmallInt\n"},
      {"product strips low zero limbs", [&] { return mul({0, 0, 5}, {0, 7}, 6); }, {0, 0, 0, 35}, ""},
      {"one minus two is -1",
       [] {
         SmallInt a = MakeSmallInt({1}, 2), b = MakeSmallInt({2}, 2);
         SubstractSmallInt(a, b, a);
         return LimbVector(a);
       },
       {-1}, ""},
      {"sum carry beyond the capacity warns with the BigInt text",
       [] {
         SmallInt a = MakeSmallInt({999999}, 1), b = MakeSmallInt({1}, 1);
         AddSmallInt(a, b, a);
         return LimbVector(a);
       },
       {0, 1}, "Allocation problem in AddBigInt\n"},
      {"difference borrow beyond the capacity warns",
       [] {
         SmallInt a = MakeSmallInt({1}, 1), b = MakeSmallInt({2}, 1);
         SubstractSmallInt(a, b, a);
         return LimbVector(a);
       },
       {-1}, "Allocation problem in SubstractSmallInt\n"},
      {"short product beyond the capacity warns",
       [] {
         SmallInt x = MakeSmallInt({999999}, 1);
         ShortMulSmallInt(x, 1000, x);
         return LimbVector(x);
       },
       {999000, 999}, "Alloc problem in ShortMulSmallInt\n"},
      {"zero stays one limb through a normalisation",
       [] {
         SmallInt x = MakeSmallInt({0}, 2);
         UpdateSmallInt(x);
         return LimbVector(x);
       },
       {0}, ""},
      {"conversion to BigInt pairs limbs",
       [] {
         SmallInt s = MakeSmallInt({1, 2, 3}, 3);
         BigInt x = MakeBigInt({}, 2, 5);
         SmallIntToBigInt(s, x);
         EXPECT_EQ(x._Offset, 0);
         return LimbVector(x);
       },
       {2000001, 3}, ""},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    Limbs got = c.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console) << c.name;
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(SmallInt, ProductsBeyondTheirLimitsAreFatal) {
  // A result without room for every limb, and a factor whose columns could
  // pass 2^53: the caller's fault, never a product with wrong limbs.
  struct Case { Limbs a, b; int32_t alloc; const char* message; };
  for (const Case& c : {Case{{1, 1}, {1, 1}, 3, "Problem in MulSmallInt, alloc is too small"},
                        Case{Limbs(4001, 1.0), {2}, 4002, "Problem in MulSmallInt, SmallInt are too large, Na=4001, Nb=1"}}) {
    SmallInt x = MakeSmallInt(c.a, c.alloc), y = MakeSmallInt(c.b, c.alloc), r = MakeSmallInt({}, c.alloc);
    EXPECT_FATAL(MulSmallInt(x, y, r), c.message);
  }
}

TEST(SmallInt, DifferenceWithABorrowPastTheBase) {
  // A borrow into the top -1 of a negative a, against 999999 in b.
  SmallInt x = MakeSmallInt({0, -1}, 3), y = MakeSmallInt({1, 999999}, 3);
  mpz_class expected = Value(x) - Value(y);
  SubstractSmallInt(x, y, x);
  EXPECT_EQ(Value(x), expected);
  EXPECT_EQ(Fault(x), "");
  EXPECT_EQ(LimbVector(x), (Limbs{999999, 999999, -2}));  // the borrow of two stays the top limb
}

TEST(SmallInt, ProductsMatchGmpWithZeroLimbsSignsAndInPlace) {
  std::mt19937_64 rng(314);
  std::uniform_int_distribution<int> len(1, 120), zeros(0, 4), coin(0, 3);
  for (int round = 0; round < 150; round++) {
    for (Target target : AllTargets) {
      const int32_t na = round == 0 ? 300 : len(rng), nb = round == 0 ? 280 : len(rng);
      const int32_t alloc = na + nb + 2;
      // Every fourth operand has low zero limbs, every eighth is negative (a series T).
      const int za = coin(rng) == 0 ? std::min(zeros(rng), na - 1) : 0;
      const int zb = coin(rng) == 0 ? std::min(zeros(rng), nb - 1) : 0;
      Limbs la = RandomLimbs(rng, na, B, coin(rng) == 0 && round % 2, za);
      Limbs lb = RandomLimbs(rng, nb, B, false, zb);
      SmallInt a = MakeSmallInt(la, alloc), b = MakeSmallInt(lb, alloc), fresh = MakeSmallInt({}, alloc);
      SmallInt& r = target == Target::Fresh ? fresh : target == Target::First ? a : b;
      MulSmallInt(a, b, r);
      ASSERT_EQ(Value(r), mpz_class(ValueOf(la) * ValueOf(lb))) << round << " " << Name(target);
      ASSERT_EQ(Fault(r), "") << round << " " << Name(target);
    }
  }
}

TEST(SmallInt, ProductsAcrossBlockWidths) {
  // Factors on both sides of multiples of the blocks of columns summed
  // together (eight with SSE2, sixteen with AVX2: both paths where the
  // processor has AVX2), and products whose column count leaves a partial
  // top block.
  std::mt19937_64 rng(16);
  std::uniform_int_distribution<int> coin(0, 5);
  const fftk::VectorPath initial = fftk::ActiveVectorPath();
  for (fftk::VectorPath path : {fftk::VectorPath::SSE2, fftk::VectorPath::AVX2}) {
    if (!fftk::SelectVectorPath(path)) continue;
    SCOPED_TRACE(path == fftk::VectorPath::AVX2 ? "AVX2" : "SSE2");
    for (int32_t nb : {1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 120})
      for (int32_t extra : {0, 1, 2, 7, 15, 16, 17, 40})
        for (Target target : AllTargets) {
          const int32_t na = nb + extra, alloc = na + nb + 2;
          Limbs la = RandomLimbs(rng, na, B, coin(rng) == 0), lb = RandomLimbs(rng, nb, B, coin(rng) == 0);
          // The longer factor second as often as first.
          if (extra % 2) std::swap(la, lb);
          SmallInt a = MakeSmallInt(la, alloc), b = MakeSmallInt(lb, alloc), fresh = MakeSmallInt({}, alloc);
          SmallInt& r = target == Target::Fresh ? fresh : target == Target::First ? a : b;
          MulSmallInt(a, b, r);
          ASSERT_EQ(Value(r), mpz_class(ValueOf(la) * ValueOf(lb))) << na << "x" << nb << " " << Name(target);
          ASSERT_EQ(Fault(r), "") << na << "x" << nb << " " << Name(target);
        }
  }
  fftk::SelectVectorPath(initial);
}

TEST(SmallInt, ProductsAroundTheHalvingSteps) {
  // Long factors are multiplied through their halves, once or more: lengths
  // at the threshold, odd and even, a short factor just above or at half the
  // long one, negative factors, in place, and factors of all 999999, whose
  // half sums are largest.
  struct Size { int32_t na, nb; };
  const Size sizes[] = {{99, 99}, {100, 100}, {101, 100}, {199, 100}, {200, 101}, {201, 200},
                        {139, 139}, {140, 140}, {141, 140}, {279, 140}, {280, 141}, {600, 599},
                        {1000, 777}, {1000, 1000}, {4000, 99}, {4000, 150}, {4000, 4000}};
  std::mt19937_64 rng(100);
  std::uniform_int_distribution<int> coin(0, 3);
  for (const Size& size : sizes) {
    for (Target target : AllTargets) {
      for (bool full : {false, true}) {
        const int32_t alloc = size.na + size.nb + 2;
        Limbs la = full ? Limbs(size_t(size.na), 999999.0) : RandomLimbs(rng, size.na, B, coin(rng) == 0);
        Limbs lb = full ? Limbs(size_t(size.nb), 999999.0) : RandomLimbs(rng, size.nb, B, coin(rng) == 0);
        if (target == Target::Second) std::swap(la, lb);
        SmallInt a = MakeSmallInt(la, alloc), b = MakeSmallInt(lb, alloc), fresh = MakeSmallInt({}, alloc);
        SmallInt& r = target == Target::Fresh ? fresh : target == Target::First ? a : b;
        MulSmallInt(a, b, r);
        ASSERT_EQ(Value(r), mpz_class(ValueOf(la) * ValueOf(lb))) << size.na << "x" << size.nb << " " << Name(target);
        ASSERT_EQ(Fault(r), "") << size.na << "x" << size.nb << " " << Name(target);
      }
    }
  }
}

TEST(SmallInt, NormalisationMatchesGmp) {
  // Limbs of up to 2^53 (less room for a carry in) of either sign, and runs
  // of 0 and 999999 that a carry or a borrow runs through.
  std::mt19937_64 rng(6);
  const int64_t limit = (int64_t(1) << 53) - (int64_t(1) << 34);
  std::uniform_int_distribution<int64_t> wide(-limit, limit);
  std::uniform_int_distribution<int> pick(0, 3);
  for (int round = 0; round < 300; round++) {
    const int32_t n = 1 + round % 40;
    Limbs limbs(static_cast<size_t>(n));
    for (double& d : limbs) {
      const int p = pick(rng);
      d = p == 0 ? 0.0 : p == 1 ? 999999.0 : double(wide(rng));
    }
    if (round % 3 == 0) limbs[0] = round % 2 ? -1.0 : 1e6;
    // The carry out becomes one limb, so it must stay below the base.
    limbs[size_t(n) - 1] = std::fmod(limbs[size_t(n) - 1], 4294967296.0);
    SmallInt x = MakeSmallInt(limbs, n + 2);
    mpz_class expected = Value(x);
    UpdateSmallInt(x);
    ASSERT_EQ(Value(x), expected) << round;
    ASSERT_EQ(Fault(x), "") << round;
    for (int32_t i = 0; i < x._N; i++) ASSERT_FALSE(std::signbit(x._Digits[i]) && x._Digits[i] == 0.0) << round;
  }
  // Just below a multiple of the base near 2^53, floor(c 10^-6) is one too high.
  SmallInt x = MakeSmallInt({8589934591999999.0, 0, 0}, 4);
  UpdateSmallInt(x);
  EXPECT_EQ(LimbVector(x), (Limbs{999999, 934591, 8589}));
}

TEST(SmallInt, ColumnCarryMatchesGmp) {
  // Column sums as products leave them: up to the largest, 4000 products of
  // 999999 by 999999, of either sign, and runs of 0, -1, 999999 and exact
  // multiples of the base, whose limbs sit at the edges of [0, 10^6) and
  // take the rare settling of a negative quotient. Both vector paths.
  const double top = 4000.0 * 999999.0 * 999999.0;
  std::mt19937_64 rng(53);
  std::uniform_int_distribution<int64_t> wide(-int64_t(top), int64_t(top));
  std::uniform_int_distribution<int> pick(0, 7);
  const fftk::VectorPath initial = fftk::ActiveVectorPath();
  for (fftk::VectorPath path : {fftk::VectorPath::SSE2, fftk::VectorPath::AVX2}) {
    if (!fftk::SelectVectorPath(path)) continue;
    SCOPED_TRACE(path == fftk::VectorPath::AVX2 ? "AVX2" : "SSE2");
    for (int round = 0; round < 400; round++) {
      const int32_t n = round < 350 ? 1 + round % 35 : 1000 + round;
      const int shape = round % 5;  // 0 random, 1 all largest, 2 largest negative, 3 and 4 edge runs
      Limbs columns(size_t(n) + 8, 0.0);
      for (int32_t k = 0; k < n; k++) {
        double& v = columns[size_t(k)];
        const int p = pick(rng);
        if (shape == 1 || shape == 2) {
          v = shape == 1 ? top : -top;
        } else if (shape == 0 || p > 4) {
          v = double(wide(rng));
        } else {
          const double edge[] = {0.0, -1.0, 999999.0, 1e6 * double(rng() % 4000000000), -1e6};
          v = edge[p];
        }
      }
      const mpz_class expected = LimbsValue(columns.data(), n, B);
      const double carry = CarrySmallIntColumns(columns.data(), n);
      mpz_class high, weight;
      mpz_set_d(high.get_mpz_t(), carry);
      mpz_ui_pow_ui(weight.get_mpz_t(), 1000000, unsigned(n));
      ASSERT_EQ(mpz_class(LimbsValue(columns.data(), n, B) + high * weight), expected) << round;
      for (int32_t k = 0; k < n; k++) {
        const double v = columns[size_t(k)];
        ASSERT_TRUE(v >= 0.0 && v < B && !std::signbit(v)) << round << " limb " << k << " = " << v;
      }
    }
  }
  fftk::SelectVectorPath(initial);
}

TEST(SmallInt, SquareInPlace) {
  std::mt19937_64 rng(8);
  Limbs l = RandomLimbs(rng, 90, B, false, 3);
  SmallInt a = MakeSmallInt(l, 200);
  MulSmallInt(a, a, a);
  EXPECT_EQ(Value(a), mpz_class(ValueOf(l) * ValueOf(l)));
}

TEST(SmallInt, SumsAndDifferencesMatchGmp) {
  std::mt19937_64 rng(77);
  std::uniform_int_distribution<int> len(1, 10), coin(0, 1);
  for (int round = 0; round < 400; round++) {
    for (Target target : AllTargets) {
      const bool subtract = round % 2;
      Limbs la = RandomLimbs(rng, len(rng), B, coin(rng)), lb = RandomLimbs(rng, len(rng), B, coin(rng));
      SmallInt a = MakeSmallInt(la, 16), b = MakeSmallInt(lb, 16), fresh = MakeSmallInt({}, 16);
      SmallInt& r = target == Target::Fresh ? fresh : target == Target::First ? a : b;
      if (subtract)
        SubstractSmallInt(a, b, r);
      else
        AddSmallInt(a, b, r);
      mpz_class expected = subtract ? mpz_class(ValueOf(la) - ValueOf(lb)) : mpz_class(ValueOf(la) + ValueOf(lb));
      ASSERT_EQ(Value(r), expected) << round << " " << Name(target);
      ASSERT_EQ(Fault(r), "") << round << " " << Name(target);
    }
  }
}

TEST(SmallInt, ShortProductsAndQuotientsMatchGmp) {
  // Multipliers up to 10^9 take the plain loops, larger ones the split ones;
  // numbers of a few limbs and of some hundred, on both vector paths.
  std::mt19937_64 rng(4242);
  std::uniform_int_distribution<int64_t> small(1, 1000000000), large(1000000001, 1000000000000);
  std::uniform_int_distribution<int> shortLen(1, 30), longLen(250, 300), coin(0, 1);
  const fftk::VectorPath initial = fftk::ActiveVectorPath();
  for (int round = 0; round < 800; round++) {
    if (!fftk::SelectVectorPath(round < 400 ? fftk::VectorPath::AVX2 : fftk::VectorPath::SSE2)) continue;
    const auto len = [&](std::mt19937_64& g) { return round % 10 >= 8 ? longLen(g) : shortLen(g); };
    const bool longPath = round % 2;
    const double m = double(round < 2 ? (longPath ? 1000000000000 : 1000000000) : longPath ? large(rng) : small(rng));
    const bool inPlace = (round / 2) % 2;
    mpz_class mz;
    mpz_set_d(mz.get_mpz_t(), m);

    Limbs la = RandomLimbs(rng, len(rng), B, coin(rng));
    SmallInt a = MakeSmallInt(la, 310), fresh = MakeSmallInt({}, 310);
    SmallInt& r = inPlace ? a : fresh;
    ShortMulSmallInt(a, m, r);
    ASSERT_EQ(Value(r), mpz_class(ValueOf(la) * mz)) << round << " m=" << m;
    ASSERT_EQ(Fault(r), "") << round << " m=" << m;
    if (!longPath) {
      // With an addend in the same pass (a >= 0), the extremes among them.
      const double add = round % 3 == 0 ? 999999.0 : round % 3 == 1 ? 0.0 : double(rng() % 1000000);
      Limbs lp = RandomLimbs(rng, len(rng), B);
      SmallInt p = MakeSmallInt(lp, 310), pfresh = MakeSmallInt({}, 310);
      SmallInt& pr = inPlace ? p : pfresh;
      ShortMulAddSmallInt(p, m, add, pr);
      ASSERT_EQ(Value(pr), mpz_class(ValueOf(lp) * mz + int64_t(add))) << round << " m=" << m << " add=" << add;
      ASSERT_EQ(Fault(pr), "") << round << " m=" << m << " add=" << add;
    }

    // Exact division of a non-negative multiple, as the series divides.
    Limbs lq = RandomLimbs(rng, len(rng), B);
    SmallInt d = MakeSmallInt(LimbsOf(ValueOf(lq) * mz, B), 310), dfresh = MakeSmallInt({}, 310);
    SmallInt& q = inPlace ? d : dfresh;
    testing::internal::CaptureStdout();
    ShortDivSmallInt(d, m, q);
    ASSERT_EQ(testing::internal::GetCapturedStdout(), "") << round << " m=" << m;
    ASSERT_EQ(Value(q), ValueOf(lq)) << round << " m=" << m;
    ASSERT_EQ(Fault(q), "") << round << " m=" << m;
  }
  fftk::SelectVectorPath(initial);
}

TEST(SmallInt, PairedLooseProductsMatchGmp) {
  // Chains of steps on two numbers side by side, carried only at the end:
  // the loose limbs stay within their bound at every step, through the
  // largest multiplier and addend and through runs of 999999 and of 0.
  std::mt19937_64 rng(1616);
  std::uniform_int_distribution<int64_t> multiplier(1, 1000000000), addend(0, 999999);
  std::uniform_int_distribution<int> len(1, 12), steps(1, 40);
  for (int round = 0; round < 60; round++) {
    const Limbs la = round == 0 ? Limbs{0} : RandomLimbs(rng, len(rng), B);
    const Limbs lb = round == 1 ? Limbs(8, 999999.0) : RandomLimbs(rng, len(rng), B);
    mpz_class first = ValueOf(la), second = ValueOf(lb);
    int32_t n = int32_t(std::max(la.size(), lb.size()));
    const int count = steps(rng);
    Limbs d(size_t(2 * (n + 2 * count + 2)), 0.0);
    for (size_t i = 0; i < la.size(); i++) d[2 * i] = la[i];
    for (size_t i = 0; i < lb.size(); i++) d[2 * i + 1] = lb[i];
    for (int k = 0; k < count; k++) {
      const bool extreme = round % 3 == 2;
      const double m = extreme ? 1e9 : double(multiplier(rng));
      const double add = extreme ? 999999.0 : double(addend(rng));
      PairedMulAddLoose(d.data(), n, m, add);
      n += 2;
      first = first * int64_t(m) + int64_t(add);
      second *= int64_t(m);
      for (int32_t i = 0; i < 2 * n; i++)
        ASSERT_LE(std::fabs(d[size_t(i)]), LooseLimbBound) << round << " step " << k << " limb " << i;
    }
    SmallInt x = MakeSmallInt({}, n + 2), y = MakeSmallInt({}, n + 2);
    for (int32_t i = 0; i < n; i++) {
      x._Digits[i] = d[size_t(2 * i)];
      y._Digits[i] = d[size_t(2 * i + 1)];
    }
    x._N = y._N = n;
    UpdateSmallInt(x);
    UpdateSmallInt(y);
    ASSERT_EQ(Value(x), first) << round;
    ASSERT_EQ(Value(y), second) << round;
    ASSERT_EQ(Fault(x), "") << round;
    ASSERT_EQ(Fault(y), "") << round;
  }
}

TEST(SmallInt, QuotientDigitsOfMultiplesOfTheDivisor) {
  // Every limb a multiple of m, so that every digit's dividend is one too:
  // c / m is an integer, which the rounding of c / m - 1/2 meets at a tie.
  for (double m : {7.0, 2.0, 999.0, 124999.0}) {
    Limbs limbs, quotient;
    for (double j : {3.0, 4.0, 0.0, 1.0, 6.0, 5.0, 2.0}) {
      const double digit = std::fmod(j * 104729.0, std::floor(SmallIntBase / m));
      quotient.push_back(digit);
      limbs.push_back(digit * m);  // below 10^6: the limbs of m times the quotient
    }
    SmallInt x = MakeSmallInt(limbs, 8);
    testing::internal::CaptureStdout();
    ShortDivSmallInt(x, m, x);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << m;
    EXPECT_EQ(LimbVector(x), quotient) << m;
  }
}

TEST(SmallInt, TripleQuotientIsThreeShortQuotients) {
  // Against three ShortDivSmallInt calls: exact and inexact divisions, with
  // their messages in order, divisors above 10^9 and dividends with zero
  // digits on top of the quotients.
  std::mt19937_64 rng(333);
  std::uniform_int_distribution<int64_t> small(1, 5000000), large(1000000001, 3000000000LL);
  std::uniform_int_distribution<int> len(1, 25), coin(0, 3);
  for (int round = 0; round < 300; round++) {
    double m[3];
    for (double& v : m) v = double(coin(rng) == 0 && round % 5 == 0 ? large(rng) : small(rng));
    mpz_class product = 1;
    for (double v : m) product *= mpz_class(int64_t(v));
    Limbs q = RandomLimbs(rng, len(rng), B);
    // Every third dividend is not a multiple: the divisions warn.
    mpz_class dividend = ValueOf(q) * product + (round % 3 == 0 ? mpz_class(round + 1) : mpz_class(0));
    Limbs limbs = LimbsOf(dividend, B);
    SmallInt one = MakeSmallInt(limbs, 40), three = MakeSmallInt(limbs, 40);
    testing::internal::CaptureStdout();
    for (double v : m) ShortDivSmallInt(three, v, three);
    const std::string expectedConsole = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    TripleShortDivSmallInt(one, m[0], m[1], m[2], one);
    ASSERT_EQ(testing::internal::GetCapturedStdout(), expectedConsole) << round;
    ASSERT_EQ(LimbVector(one), LimbVector(three)) << round;
  }
}

TEST(SmallInt, ConversionToBigIntMatchesGmp) {
  std::mt19937_64 rng(5);
  std::uniform_int_distribution<int> coin(0, 1);
  for (int32_t n = 1; n <= 40; n++) {
    Limbs l = RandomLimbs(rng, n, B, coin(rng));
    SmallInt s = MakeSmallInt(l, n);
    BigInt x = MakeBigInt({}, n);
    SmallIntToBigInt(s, x);
    ASSERT_EQ(x._N, (n + 1) / 2);
    ASSERT_EQ(Value(x), ValueOf(l)) << n;
  }
}

TEST(SmallInt, NewSmallIntCountsItsLimbs) {
  int64_t before = TotalAllocatedBytes;
  SmallInt x;
  NewSmallInt(x, 50);
  EXPECT_EQ(x._Alloc, 50);
  EXPECT_EQ(TotalAllocatedBytes - before, 408);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(x._Digits) % 8, 0u);
  x._Digits[50] = 1.0;  // the element above the capacity exists
}

TEST(SmallIntDeathTest, CarryWithoutRoomIsFatal) {
  EXPECT_FATAL(
      [] {
        SmallInt x = MakeSmallInt({2e6}, 1);
        UpdateSmallInt(x);
      }(),
      "ERROR in UpdateSmallInt, allocation of a is too small");
}
