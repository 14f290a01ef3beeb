// The statistics of stored digits against a plain count of the same digits,
// with runs longer than a block, runs across blocks and equal longest runs;
// the p-value against MPFR's incomplete gamma function.
#include "results/digit_stats.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>

#include "support/digits.h"
#include "support/stored_digits.h"

namespace {

DigitStats PlainCount(const std::string& digits, int64_t first, int64_t last) {
  DigitStats s;
  int64_t length = 0;
  for (int64_t p = first; p <= last; p++) {
    const int d = digits[size_t(p - 1)] - '0';
    s.counts[size_t(d)]++;
    length = p > first && digits[size_t(p - 2)] == digits[size_t(p - 1)] ? length + 1 : 1;
    if (length > s.longest[size_t(d)].length) s.longest[size_t(d)] = {length, p - length + 1};
  }
  const double n = double(last - first + 1), expected = n / 10;
  for (int64_t c : s.counts) s.chiSquare += (double(c) - expected) * (double(c) - expected) / expected;
  return s;
}

using DigitStatistics = StoredDigitsTest;

TEST_F(DigitStatistics, AgreeWithAPlainCount) {
  // Zeros over more than two blocks of 900, two equal runs of nines (the
  // first counts), a run of sevens over the edge of two blocks.
  std::string d = ReferencePiDigits(6000);
  d.replace(2950, 2000, std::string(2000, '0'));
  d.replace(5100, 120, std::string(120, '9'));
  d.replace(5700, 120, std::string(120, '9'));
  d.replace(1790, 20, std::string(20, '7'));
  StoreCompressedDigits("Pi", d);
  StoreTextDigits("pi.txt", d);
  const std::pair<int64_t, int64_t> ranges[] = {{1, 6000}, {1, 1}, {1, 12}, {6000, 6000}, {2960, 2990},
                                                {1800, 5150}, {901, 1800}, {3, 4999}};
  for (const char* path : {"Pi", "pi.txt"}) {
    std::string error;
    auto source = DigitSource::Open(path, error);
    ASSERT_TRUE(source) << error;
    for (auto [first, last] : ranges) {
      const DigitStats expected = PlainCount(d, first, last);
      for (int threads : {1, 2, 3, 8})
        for (int64_t block : {int64_t(900), int64_t(1800), ScanBlockDigits}) {
          SCOPED_TRACE(testing::Message() << path << " " << first << ".." << last << ", threads " << threads
                                          << ", block " << block);
          ScanPlan plan;
          plan.threads = threads;
          plan.blockDigits = block;
          DigitStats s;
          ASSERT_TRUE(ComputeDigitStats(*source, first, last, plan, s, error)) << error;
          EXPECT_EQ(s.counts, expected.counts);
          for (int k = 0; k < 10; k++) {
            EXPECT_EQ(s.longest[size_t(k)].length, expected.longest[size_t(k)].length) << "digit " << k;
            EXPECT_EQ(s.longest[size_t(k)].position, expected.longest[size_t(k)].position) << "digit " << k;
          }
          EXPECT_NEAR(s.chiSquare, expected.chiSquare, 1e-9 * (1 + expected.chiSquare));
          EXPECT_DOUBLE_EQ(s.pValue, ChiSquarePValue9(s.chiSquare));
        }
    }
  }
  // The sample above: the zeros at 2951, the first nines at 5101.
  std::string error;
  auto source = DigitSource::Open("Pi", error);
  DigitStats s;
  ASSERT_TRUE(ComputeDigitStats(*source, 1, 6000, ScanPlan{}, s, error)) << error;
  EXPECT_EQ(s.longest[0].length, 2000);
  EXPECT_EQ(s.longest[0].position, 2951);
  EXPECT_EQ(s.longest[9].position, 5101);
}

TEST(ChiSquare, OfCountsIsExactAndItsTailMatchesMpfr) {
  std::array<int64_t, 10> even{}, one{};
  even.fill(100000000000);
  one[3] = 1000000000000;
  EXPECT_EQ(ChiSquareOfCounts(even), 0);
  EXPECT_EQ(ChiSquareOfCounts(one), 9000000000000.0);  // 9 n
  EXPECT_EQ(ChiSquarePValue9(0), 1);
  EXPECT_EQ(ChiSquarePValue9(9000000000000.0), 0);
  // Q(9/2, x/2) = Gamma(9/2, x/2) / Gamma(9/2).
  mpfr_t a, g, t;
  mpfr_inits2(200, a, g, t, (mpfr_ptr)nullptr);
  mpfr_set_d(a, 4.5, MPFR_RNDN);
  mpfr_gamma(g, a, MPFR_RNDN);
  for (double x : {1e-6, 0.5, 1.0, 2.0879, 4.093, 9.0, 16.919, 21.666, 50.0, 200.0, 1000.0}) {
    mpfr_set_d(t, x / 2, MPFR_RNDN);
    mpfr_gamma_inc(t, a, t, MPFR_RNDN);
    mpfr_div(t, t, g, MPFR_RNDN);
    const double q = mpfr_get_d(t, MPFR_RNDN);
    EXPECT_NEAR(ChiSquarePValue9(x), q, 1e-13 * q) << x;
  }
  mpfr_clears(a, g, t, (mpfr_ptr)nullptr);
}

}  // namespace
