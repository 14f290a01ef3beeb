#include "constants/series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bignum/bigint_multiply.h"
#include "bignum/residue_check.h"
#include "control/engine_setup.h"
#include "control/run_parameters.h"
#include "fft/fft.h"
#include "runtime/threads.h"
#include "support/limbs.h"

// The series of this file's sums: its formula, leaf sizes and leaf numbers.
SeriesContext Series;

namespace {
constexpr int32_t Capacity = 6000;

struct Sums {
  mpz_class P, Q, T;
};

// P, Q, T of (a, b] straight from their definitions.
Sums Direct(int64_t a, int64_t b, bool chudnovsky) {
  auto p = [&](int64_t k) -> mpz_class {
    return chudnovsky ? mpz_class(6 * k - 5) * (2 * k - 1) * (6 * k - 1)
                      : mpz_class(4 * k - 3) * (2 * k - 1) * (4 * k - 1);
  };
  auto q = [&](int64_t k) -> mpz_class {
    mpz_class c = chudnovsky ? mpz_class("10939058860032000") : mpz_class("3073907232");
    return c * k * k * k;
  };
  auto f = [&](int64_t k) -> mpz_class {
    return chudnovsky ? mpz_class(13591409) + mpz_class(545140134) * k : mpz_class(1103) + mpz_class(26390) * k;
  };
  // prefix[k - a] = P(a, k)
  std::vector<mpz_class> prefix{1};
  for (int64_t k = a + 1; k <= b; k++) prefix.push_back(prefix.back() * p(k));
  Sums s{prefix.back(), 1, 0};
  for (int64_t k = b; k > a; k--) {  // s.Q = Q(k, b) here
    mpz_class term = f(k) * prefix[size_t(k - a)] * s.Q;
    if (!chudnovsky || k % 2 == 1)
      s.T += term;
    else
      s.T -= term;
    s.Q *= q(k);
  }
  return s;
}

const char* SeriesName(int32_t formula) { return formula == 0 ? "Chudnovsky" : "Ramanujan"; }

class SeriesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (SmallInt* x : {&Series.LeafP, &Series.LeafT, &Series.LeafQ, &Series.LeafW}) NewSmallInt(*x, Capacity);
  }
  void TearDown() override { Series.Formula = 0; }
  SmallInt P = MakeSmallInt({}, Capacity), T = MakeSmallInt({}, Capacity), Q = MakeSmallInt({}, Capacity);
};
}  // namespace

TEST(SeriesSizes, TermCountsForTenThousandDigits) {
  struct Case { int32_t formula; double digits; int32_t terms; };
  for (Case c : {Case{0, 10000, 713}, Case{1, 10000, 1266}}) {
    Series.Formula = c.formula;
    EXPECT_EQ(SeriesTermCount(Series.Formula, c.digits), c.terms) << SeriesName(c.formula);
  }
  Series.Formula = 0;
}

TEST_F(SeriesTest, FirstChudnovskyTermAndEmptyRange) {
  SeriesLeaf(Series, 0, 1, P, T, Q);
  EXPECT_EQ(LimbVector(P), std::vector<double>{5});
  EXPECT_EQ(LimbVector(Q), (std::vector<double>{32000, 58860, 10939}));
  EXPECT_EQ(Value(T), mpz_class(2793657715));  // +5 (13591409 + 545140134): k = 1 adds
  EXPECT_NEAR(mpz_get_d(Value(T).get_mpz_t()) / mpz_get_d(Value(Q).get_mpz_t()), 2.5538e-7, 1e-11);

  for (int32_t formula : {0, 1}) {
    Series.Formula = formula;
    for (bool split : {false, true}) {
      Series.SmallLeafTerms = 0;  // the split must not take the empty range for a leaf of its own
      if (split)
        SplitSeriesSmall(Series, 50, 50, P, T, Q);
      else
        SeriesLeaf(Series, 50, 50, P, T, Q);
      EXPECT_EQ(LimbVector(P), std::vector<double>{1}) << SeriesName(formula) << split;
      EXPECT_EQ(LimbVector(Q), std::vector<double>{1}) << SeriesName(formula) << split;
      EXPECT_EQ(LimbVector(T), std::vector<double>{0}) << SeriesName(formula) << split;
    }
  }
}

TEST_F(SeriesTest, LeavesAndSmallSplitsMatchTheDefinitions) {
  struct Range { int64_t a, b; };
  const Range ranges[] = {{0, 1}, {0, 2}, {0, 7}, {0, 40}, {13, 14}, {100, 161}, {2000, 2090}, {30000, 30033}};
  for (int32_t formula : {0, 1}) {
    Series.Formula = formula;
    for (Range r : ranges) {
      Sums expected = Direct(r.a, r.b, formula == 0);
      // A leaf over the whole range, then splits down to 1 and to 4 terms.
      for (int32_t leaf : {-1, 1, 4}) {
        if (leaf < 0) {
          SeriesLeaf(Series, double(r.a), double(r.b), P, T, Q);
        } else {
          Series.SmallLeafTerms = leaf;
          SplitSeriesSmall(Series, double(r.a), double(r.b), P, T, Q);
        }
        std::string where = std::string(SeriesName(formula)) + " (" + std::to_string(r.a) + ", " +
                            std::to_string(r.b) + "] leaf " + std::to_string(leaf);
        ASSERT_EQ(Value(P), expected.P) << where;
        ASSERT_EQ(Value(Q), expected.Q) << where;
        ASSERT_EQ(Value(T), expected.T) << where;
        for (const SmallInt* x : {&P, &Q, &T})
          ASSERT_EQ(NormalisationFault(x->_Digits, x->_N, SmallIntBase), "") << where;
      }
    }
  }
}

namespace {
// ln Q(a, b) and a bound on ln |T(a, b)| (at most Q f(b) rho / (1 - rho),
// rho the largest ratio p(k)/q(k)), from sums of logarithms.
struct StepSizes {
  double q, t;
};
StepSizes Sizes(int32_t formula, int64_t a, int64_t b) {
  const double C = formula == 0 ? 10939058860032000.0 : 3073907232.0;
  const double rho = (formula == 0 ? 72.0 : 32.0) / C;
  const double f = formula == 0 ? 13591409.0 + 545140134.0 * b : 1103.0 + 26390.0 * b;
  long double q = 0;
  for (int64_t k = a + 1; k <= b; k++) q += 3 * std::log((long double)k) + std::log((long double)C);
  return {double(q), double(q) + std::max(0.0, std::log(f * rho / (1 - rho)))};
}
}  // namespace

TEST_F(SeriesTest, BigSplitsMatchTheDefinitions) {
  RunEngineRecord engine;
  InitStandardMode(engine, 4096);
  BigInt BP = MakeBigInt({}, 4000), BT = MakeBigInt({}, 4000), BQ = MakeBigInt({}, 4000);
  struct Range { int64_t a, b; };
  // Empty, a lone leaf, and ranges of two to five levels of FFT merges.
  const Range ranges[] = {{50, 50}, {0, 20}, {0, 61}, {500, 800}, {20000, 20151}};
  Series.BigLeafTerms = 24;
  Series.SmallLeafTerms = 5;
  for (int32_t formula : {0, 1}) {
    Series.Formula = formula;
    for (Range r : ranges) {
      Sums expected = Direct(r.a, r.b, formula == 0);
      for (bool needP : {true, false}) {
        SplitSeriesBig(engine.FFT.Work, Series, double(r.a), double(r.b), BP, BT, BQ, needP);
        std::string where = std::string(SeriesName(formula)) + " (" + std::to_string(r.a) + ", " +
                            std::to_string(r.b) + "] needP " + std::to_string(needP);
        if (needP || r.b - r.a <= Series.BigLeafTerms) {
          ASSERT_EQ(Value(BP), expected.P) << where;
        }
        ASSERT_EQ(Value(BQ), expected.Q) << where;
        ASSERT_EQ(Value(BT), expected.T) << where;
        for (const BigInt* x : {&BQ, &BT}) {
          ASSERT_EQ(x->_Offset, 0) << where;
          ASSERT_EQ(NormalisationFault(x->_Digits, x->_N, BigIntBase), "") << where;
        }
      }
    }
  }
}

mpz_class Mod(const mpz_class& v) {
  mpz_class m = v % mpz_class(std::to_string(ResiduePrime));
  return m < 0 ? m + mpz_class(std::to_string(ResiduePrime)) : m;
}

// The residues from the terms are those of the exact sums, and a summed range
// with one limb off, anywhere, no longer matches them.
TEST_F(SeriesTest, ResiduesOfTheTermsCheckTheSummedNumbers) {
  RunEngineRecord engine;
  InitStandardMode(engine, 4096);
  BigInt BP = MakeBigInt({}, 4000), BT = MakeBigInt({}, 4000), BQ = MakeBigInt({}, 4000);
  struct Range { int64_t a, b; };
  const Range ranges[] = {{50, 50}, {0, 1}, {0, 61}, {500, 800}, {20000, 20151}, {2000000000, 2000000007}};
  Series.BigLeafTerms = 24;
  Series.SmallLeafTerms = 5;
  for (int32_t formula : {0, 1}) {
    Series.Formula = formula;
    for (Range r : ranges) {
      const std::string where = std::string(SeriesName(formula)) + " (" + std::to_string(r.a) + ", " +
                                std::to_string(r.b) + "]";
      const Sums expected = Direct(r.a, r.b, formula == 0);
      const SeriesResidues terms = SeriesResiduesOfTerms(formula, r.a, r.b);
      EXPECT_EQ(mpz_class(std::to_string(terms.P)), Mod(expected.P)) << where;
      EXPECT_EQ(mpz_class(std::to_string(terms.Q)), Mod(expected.Q)) << where;
      EXPECT_EQ(mpz_class(std::to_string(terms.T)), Mod(expected.T)) << where;
      if (r.b - r.a > 1000) continue;
      SplitSeriesBig(engine.FFT.Work, Series, double(r.a), double(r.b), BP, BT, BQ, true);
      ASSERT_TRUE(SeriesNumbersMatch(terms, BP, BT, BQ, true)) << where;
      for (BigInt* x : {&BP, &BT, &BQ}) {
        for (int32_t i : {0, x->_N / 2, x->_N - 1}) {
          x->_Digits[i] += 1;
          EXPECT_FALSE(SeriesNumbersMatch(terms, BP, BT, BQ, true)) << where << " limb " << i;
          x->_Digits[i] -= 1;
        }
      }
    }
  }
}

TEST(SeriesResidues, LongRangesByBlocksForEveryThreadCount) {
  // Ranges of many blocks of terms, merged in order: the residues of one
  // thread's term-by-term pass (which the definitions check above).
  const int32_t saved = ThreadCount();
  struct Range { int64_t a, b; };
  for (int32_t formula : {0, 1}) {
    for (Range r : {Range{0, 70001}, Range{1001, 201000}}) {
      SetThreadCount(1);
      const SeriesResidues one = SeriesResiduesOfTerms(formula, r.a, r.b);
      for (int32_t threads : {2, 3, 8}) {
        SetThreadCount(threads);
        const SeriesResidues many = SeriesResiduesOfTerms(formula, r.a, r.b);
        EXPECT_EQ(std::vector<uint64_t>({many.P, many.Q, many.T}), std::vector<uint64_t>({one.P, one.Q, one.T}))
            << SeriesName(formula) << " (" << r.a << ", " << r.b << "], " << threads << " threads";
      }
    }
  }
  SetThreadCount(saved);
}

TEST(SplitSeriesBig, LongestAndLastStepsAtTheSizesOfARun) {
  // Chudnovsky runs on small FFT lengths: the records get the capacities the
  // pi driver gives them, and the steps are one of the longest of the
  // schedule near the end of the series, whose halves come closest to the
  // limit of the merge, and the last one (where 1234567 digits on 4 k once
  // ended in "Error in TwoMulBigInt, BigInts are two large": a negative T
  // took a limb more than the schedule allowed for, in a step near the end).
  struct Case { int32_t N; double digits; };
  for (Case c : {Case{2048, 1e6}, Case{4096, 1234567}, Case{2048, 567890}}) {
    const int32_t N = c.N;
    SCOPED_TRACE(testing::Message() << c.digits << " digits on " << N);
    RunEngineRecord engine;
    InitStandardMode(engine, N);
    Series.Formula = 0;
    const int32_t nterms = SeriesTermCount(Series.Formula, c.digits);
    SetSeriesLeafTerms(Series, nterms);
    const double g = SeriesTermSize(Series.Formula, nterms);
    const int32_t smallCapacity = int32_t(Series.BigLeafTerms * g / std::log(1e6)) + 150;
    for (SmallInt* x : {&Series.LeafP, &Series.LeafT, &Series.LeafQ, &Series.LeafW}) {
      std::free(x->_Block);
      NewSmallInt(*x, smallCapacity);
    }
    const int32_t stepCapacity = N / 3 + 2 * int32_t(std::log(double(nterms)));
    BigInt BP = MakeBigInt({}, stepCapacity - 1), BT = MakeBigInt({}, stepCapacity),
           BQ = MakeBigInt({}, stepCapacity);

    std::vector<int32_t> s;
    SeriesSchedule(Series, N, nterms, SeriesSizeConstant(Series.Formula), s);
    size_t longest = 0;
    for (size_t k = s.size() / 2; k + 1 < s.size(); k++)
      if (s[k + 1] - s[k] >= s[longest + 1] - s[longest]) longest = k;
    ASSERT_GT(s[longest + 1] - s[longest], Series.BigLeafTerms);

    // Every step can be summed (a merge too large ends the process); the
    // longest and the last are compared with the definitions.
    for (size_t k = 0; k + 1 < s.size(); k++) {
      SplitSeriesBig(engine.FFT.Work, Series, s[k], s[k + 1], BP, BT, BQ, true);
      EXPECT_LE(BQ._N, N / 3) << "step " << k;
      if (k != longest && k + 2 != s.size()) continue;
      Sums expected = Direct(s[k], s[k + 1], true);
      EXPECT_EQ(Value(BP), expected.P) << "step " << k;
      EXPECT_EQ(Value(BT), expected.T) << "step " << k;
      EXPECT_EQ(Value(BQ), expected.Q) << "step " << k;
    }
  }
}

TEST(SplitSeriesBig, SameNumbersForEveryThreadCount) {
  // Steps of a run's schedule summed with halves at once (each half in its
  // part of the limbs and of the work buffers, the leaves in the numbers of
  // its thread) against one thread, with and without the spare limbs that
  // let every level of tasks take both halves at once; one thread's numbers
  // against the residues of the terms, and the first step's against the
  // definitions.
  const int32_t saved = ThreadCount();
  SetThreadCount(8);  // the tables' lanes serve up to 8 threads
  const int32_t N = 1 << 13;
  RunEngineRecord engine;
  InitStandardMode(engine, N);
  for (int32_t formula : {0, 1}) {
    Series.Formula = formula;
    const int32_t nterms = SeriesTermCount(formula, 2e5);
    NewSeriesContext(Series, formula, nterms);
    // Short leaves: a step of this small length splits some seven levels deep.
    Series.BigLeafTerms = 12;
    Series.SmallLeafTerms = 3;
    std::vector<int32_t> s;
    SeriesSchedule(Series, N, nterms, SeriesSizeConstant(formula), s);
    const size_t last = s.size() - 2;
    const int32_t stepCapacity = N / 3 + 2 * int32_t(std::log(double(nterms)));
    std::vector<std::vector<std::vector<double>>> reference;
    for (int32_t threads : {1, 2, 3, 8}) {
      SetThreadCount(threads);
      for (bool spare : {true, false}) {
        const int32_t capacity = stepCapacity + (spare ? SeriesSpareLimbs(threads) : 0);
        BigInt BP = MakeBigInt({}, capacity - 1), BT = MakeBigInt({}, capacity), BQ = MakeBigInt({}, capacity);
        for (size_t k : {size_t(0), last / 2, last}) {
          SCOPED_TRACE(testing::Message() << SeriesName(formula) << ", " << threads << " threads, step " << k
                                          << (spare ? "" : " without spare limbs"));
          SplitSeriesBig(engine.FFT.Work, Series, s[k], s[k + 1], BP, BT, BQ, true);
          const std::vector<std::vector<double>> sums = {LimbVector(BP), LimbVector(BT), LimbVector(BQ)};
          if (threads == 1 && spare) {
            reference.push_back(sums);
            EXPECT_TRUE(SeriesNumbersMatch(SeriesResiduesOfTerms(formula, s[k], s[k + 1]), BP, BT, BQ, true));
            if (k != 0) continue;
            const Sums expected = Direct(s[k], s[k + 1], formula == 0);
            EXPECT_EQ(Value(BP), expected.P);
            EXPECT_EQ(Value(BT), expected.T);
            EXPECT_EQ(Value(BQ), expected.Q);
          } else {
            const size_t index = k == 0 ? 0 : k == last ? 2 : 1;
            EXPECT_TRUE(sums == reference[reference.size() - 3 + index]);
          }
          for (const BigInt* x : {&BP, &BT, &BQ})
            EXPECT_EQ(NormalisationFault(x->_Digits, x->_N, BigIntBase), "");
        }
        for (BigInt* x : {&BP, &BT, &BQ}) std::free(x->_Block);
      }
    }
  }
  FreeSeriesContext(Series);
  SetThreadCount(saved);
  for (SmallInt* x : {&Series.LeafP, &Series.LeafT, &Series.LeafQ, &Series.LeafW}) NewSmallInt(*x, Capacity);
  Series.Formula = 0;
}

TEST(SeriesSchedule, StepsCoverTheSeriesAndFitTheirProducts) {
  // count: the step count of the layout by size estimates, with the steps
  // that would not fit their products cut in two (figures from a separate
  // model of the same procedure). The last five cases have such steps: their
  // counts are that much above the uncut layout. The Chudnovsky T alternates
  // in sign, and a negative BigInt needs a top limb of -1 above its
  // magnitude: its sizes must leave that limb free (on 2 k and 4 k the merge
  // of a step failed without it, 1234567 digits on 4 k for one).
  struct Case { int32_t formula, N; double digits; int32_t count; };
  const Case cases[] = {
      {0, 1024, 1e4, 4},    {1, 1024, 1e4, 5},    {0, 256, 1e4, 17},     {0, 4096, 1e5, 11},
      {1, 32768, 1e6, 23},  {0, 1 << 20, 1e6, 0}, {0, 1 << 16, 1e7, 89}, {0, 2048, 1e6, 288},
      {1, 4096, 1e6, 195},  {1, 65536, 1e7, 132}, {1, 2048, 1e5, 34},    {0, 4096, 2e6, 280},
      {0, 4096, 1234567, 165},
  };
  const double limb = std::log(1e12);
  for (const Case& c : cases) {
    Series.Formula = c.formula;
    const int32_t nterms = SeriesTermCount(Series.Formula, c.digits);
    SetSeriesLeafTerms(Series, nterms);
    std::vector<int32_t> s;
    const int32_t count = SeriesSchedule(Series, c.N, nterms, SeriesSizeConstant(Series.Formula), s);
    std::string where = std::string(SeriesName(c.formula)) + " N=" + std::to_string(c.N) +
                        " terms=" + std::to_string(nterms);
    EXPECT_EQ(count, c.count) << where;
    ASSERT_EQ(s.size(), size_t(count) + 2) << where;
    EXPECT_EQ(s.front(), 0) << where;
    EXPECT_EQ(s.back(), nterms) << where;
    for (size_t k = 0; k + 1 < s.size(); k++) {
      ASSERT_LT(s[k], s[k + 1]) << where << " step " << k;
      // The merges of the step into the sum take it as a factor of N/3 limbs.
      const int32_t sign = c.formula == 0 ? 1 : 0;
      ASSERT_LT(Sizes(c.formula, s[k], s[k + 1]).t, limb * (c.N / 3 - sign)) << where << " step " << k;
      // A step longer than a leaf is merged from its halves by TwoMulBigInt.
      if (s[k + 1] - s[k] > Series.BigLeafTerms) {
        int64_t m = (int64_t(s[k]) + s[k + 1]) / 2;
        for (StepSizes half : {Sizes(c.formula, s[k], m), Sizes(c.formula, m, s[k + 1])})
          ASSERT_LT(half.t, limb * ((c.N / 2) / 3 - sign)) << where << " step " << k;
      }
    }
  }
  Series.Formula = 0;
}

TEST(SeriesSchedule, SameStepsForEveryThreadCount) {
  // The sizes of the steps are sums over every term, whose terms are formed
  // in parallel blocks of a window: sums over many windows (10^7 digits,
  // some 700000 terms) must give the steps of one thread on any count.
  struct Case { int32_t formula, N; double digits; };
  const Case cases[] = {{0, 1 << 20, 1e7}, {1, 1 << 20, 1e7}, {0, 1 << 16, 1e7}};
  const int32_t saved = ThreadCount();
  for (const Case& c : cases) {
    Series.Formula = c.formula;
    const int32_t nterms = SeriesTermCount(c.formula, c.digits);
    SetSeriesLeafTerms(Series, nterms);
    std::vector<int32_t> reference;
    for (int32_t threads : {1, 2, 3, 8}) {
      SetThreadCount(threads);
      std::vector<int32_t> s;
      SeriesSchedule(Series, c.N, nterms, SeriesSizeConstant(c.formula), s);
      if (threads == 1)
        reference = s;
      else
        EXPECT_EQ(s, reference) << SeriesName(c.formula) << " N=" << c.N << ", " << threads << " threads";
    }
  }
  SetThreadCount(saved);
  Series.Formula = 0;
}
