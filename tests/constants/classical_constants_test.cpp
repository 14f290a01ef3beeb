#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "constants/classical_constants.h"
#include "constants/hypergeometric.h"
#include "control/engine_setup.h"
#include "runtime/threads.h"
#include "support/digits.h"

namespace {
std::string DigitsOf(const BigInt& x, double count) {
  std::string digits;
  char limb[16];
  for (int32_t i = x._N - 1; i >= 0 && digits.size() < size_t(count); i--) {
    std::snprintf(limb, sizeof limb, "%012.0f", x._Digits[i]);
    digits += limb;
  }
  return digits.substr(0, size_t(count));
}

// The position of the first digit where the computed digits depart from
// MPFR's, -1 when they agree (a failure shows where, not a million digits).
int64_t FirstWrongDigit(const BigInt& x, double count, const std::string& name) {
  const std::string got = DigitsOf(x, count), want = ReferenceDigits(name, int64_t(count));
  for (size_t i = 0; i < want.size(); i++)
    if (i >= got.size() || got[i] != want[i]) return int64_t(i);
  return -1;
}

struct Computed {
  BigInt fraction;
  double integral = 0;
};

// Sets engine up for the computation (replacing an earlier set-up) and
// leaves it so for the checks.
Computed Compute(RunEngineRecord& engine, const std::string& name, double digits, int32_t fftSize = 0) {
  ConstantChoice choice;
  EXPECT_TRUE(ParseClassicalConstant(name, choice)) << name;
  InitStandardMode(engine, fftSize > 0 ? fftSize : ConstantFftSize(digits));
  Computed c;
  c.integral = ComputeConstantInMemory(engine.FFT.Work, choice, digits, c.fraction);
  return c;
}

struct Case {
  const char* name;
  double integral;
};
const Case Constants[] = {{"e", 2}, {"phi", 1}, {"sqrt3", 1}, {"sqrt10", 3}, {"sqrt999", 31},
                          {"ln2", 0}, {"zeta3", 1}, {"catalan", 0}};
}  // namespace

// Every constant at 10^4 digits and at a count that is a multiple neither of
// the limb (12) nor of the digit groups (10), against MPFR; the FFT length
// of the fastest products and a short one, whose products go in pieces.
TEST(ClassicalConstants, DigitsEqualMpfrAndPassTheirCheck) {
  RunEngineRecord engine;
  for (const Case& c : Constants)
    for (double digits : {10000.0, 12347.0})
      for (int32_t fft : {0, 1024}) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(int(digits)) + " fft " + std::to_string(fft));
        Computed r = Compute(engine, c.name, digits, fft);
        EXPECT_EQ(r.integral, c.integral);
        EXPECT_EQ(r.fraction._N, ConstantPrecisionLimbs(digits));
        EXPECT_EQ(FirstWrongDigit(r.fraction, digits, c.name), -1);
        ConstantChoice choice;
        ParseClassicalConstant(c.name, choice);
        EXPECT_EQ(CheckConstantInMemory(engine.FFT.Work, choice, digits, r.fraction, r.integral), 0);
        std::free(r.fraction._Block);
      }
}

TEST(ClassicalConstants, LargerCountsEqualMpfr) {
  const std::vector<std::pair<const char*, double>> cases = {
      {"e", 1000000}, {"e", 200003}, {"zeta3", 100003}, {"catalan", 100007},
      {"ln2", 250000}, {"phi", 1000003}, {"sqrt7", 300000}};
  RunEngineRecord engine;
  for (const auto& [name, digits] : cases) {
    SCOPED_TRACE(std::string(name) + " " + std::to_string(int(digits)));
    Computed r = Compute(engine, name, digits);
    EXPECT_EQ(FirstWrongDigit(r.fraction, digits, name), -1);
    std::free(r.fraction._Block);
  }
}

// The series constants in memory, their splits and products spread over
// the threads, give MPFR's digits on every thread count.
TEST(ClassicalConstants, SeriesDigitsEqualMpfrOnEveryThreadCount) {
  RunEngineRecord engine;
  const int32_t saved = ThreadCount();
  for (const char* name : {"zeta3", "catalan"})
    for (int32_t threads : {1, 2, 3, 8}) {
      SCOPED_TRACE(std::string(name) + " threads " + std::to_string(threads));
      SetThreadCount(threads);
      Computed r = Compute(engine, name, 60001);
      EXPECT_EQ(FirstWrongDigit(r.fraction, 60001, name), -1);
      std::free(r.fraction._Block);
    }
  SetThreadCount(saved);
}

// A wrong limb high, in the middle or near the end of the requested digits
// is caught by the second computation, and the count of unconfirmed digits
// reaches it.
TEST(ClassicalConstants, ChecksCatchAnInjectedError) {
  const double digits = 10000;
  RunEngineRecord engine;
  for (const Case& c : Constants) {
    Computed r = Compute(engine, c.name, digits);
    ConstantChoice choice;
    ParseClassicalConstant(c.name, choice);
    for (int32_t fromTop : {1, 400, 830}) {
      SCOPED_TRACE(std::string(c.name) + " limb " + std::to_string(fromTop));
      double& limb = r.fraction._Digits[r.fraction._N - fromTop];
      const double kept = limb;
      limb = kept == 0 ? 1 : kept - 1;
      const double wrong = CheckConstantInMemory(engine.FFT.Work, choice, digits, r.fraction, r.integral);
      EXPECT_GE(wrong, digits - 12.0 * fromTop) << "wrong " << wrong;
      EXPECT_GT(wrong, 0);
      limb = kept;
    }
    std::free(r.fraction._Block);
  }
}

TEST(ClassicalConstants, NamesAndRefusedRadicands) {
  ConstantChoice c;
  std::string why;
  for (const char* name : {"pi", "sqrt2", "sqrt", "sqrt03", "sqrtx", "E", "ln3"})
    EXPECT_FALSE(ParseClassicalConstant(name, c)) << name;
  EXPECT_FALSE(ParseClassicalConstant("sqrt16", c, &why));
  EXPECT_NE(why.find("square"), std::string::npos) << why;
  EXPECT_FALSE(ParseClassicalConstant("sqrt1", c, &why));
  EXPECT_FALSE(ParseClassicalConstant("sqrt1001", c, &why));
  EXPECT_NE(why.find("from 2 to 1000"), std::string::npos) << why;
  ASSERT_TRUE(ParseClassicalConstant("sqrt10", c));
  EXPECT_EQ(c.radicand, 10);
  const ConstantNames n = NamesOf(c);
  EXPECT_EQ(n.resultFile, "sqrt10.txt");
  EXPECT_EQ(n.baseName, "Sqrt10");
  EXPECT_EQ(n.digitsLabel, "Sqrt(10)");
  ASSERT_TRUE(ParseClassicalConstant("catalan", c));
  EXPECT_EQ(NamesOf(c).baseName, "Catalan");
}
