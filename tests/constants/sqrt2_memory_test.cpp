/*
 * Tests the square root of 2 in memory at two levels. Hand-built limb arrays go through the count
 * of wrong digits in a square, and that count decides the printed verdict. A full 10000-digit run
 * must then print the passing verdict and match the reference digits.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "constants/sqrt2.h"
#include "control/engine_setup.h"
#include "support/digits.h"

TEST(Sqrt2Check, FirstLimbThatBreaksThePatternCountsTheWrongDigits) {
  const double nines = 999999999999.0;
  struct Case {
    const char* what;
    std::vector<double> limbs;  // lowest first; the top limb is 1 or 2
    double wrong;
    const char* message;
  };
  // A break at limb i counts 12 * i digits: in the first row the nines stop at limb 5, giving 60.
  const Case cases[] = {
      {"1.999... broken at limb 5", {7, 3, nines, nines, nines, 4, nines, nines, 1}, 60,
       "The last 60 digits of the result are wrong\n"},
      {"2.000... broken at limb 3", {0, 0, 0, 1, 0, 0, 2}, 36, "The last 36 digits of the result are wrong\n"},
      {"only limb 1 differs: still right", {5, 8, nines, nines, 1}, 12, "The computation is OK\n"},
      {"limb 0 is not read", {123, 0, 0, 0, 2}, 0, "The computation is OK\n"},
      {"a top limb neither 1 nor 2 expects zeros", {0, nines, nines, nines, 1, 0, 3}, 48,
       "The last 48 digits of the result are wrong\n"},
  };
  for (const Case& c : cases) {
    std::vector<double> limbs = c.limbs;
    BigInt y;
    y._N = y._Alloc = int32_t(limbs.size());
    // y borrows the vector's storage, so limbs must outlive it and nothing here frees y.
    y._Digits = limbs.data();
    EXPECT_EQ(WrongDigitsOfSquare(y), c.wrong) << c.what;
    testing::internal::CaptureStdout();
    int right = ReportSqrt2Check(c.wrong);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.what;
    // Up to one limb of error passes: 12 returns 1, 36 returns 0.
    EXPECT_EQ(right, c.wrong <= 12 ? 1 : 0) << c.what;
  }
}

TEST(ComputeSqrt2InMemory, TenThousandDigitsCheckThemselves) {
  RunEngineRecord engine;
  InitStandardMode(engine, 1024);
  BigInt root;
  testing::internal::CaptureStdout();
  int right = ComputeSqrt2InMemory(engine.FFT.Work, 10000, root);
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(right, 1);
  EXPECT_TRUE(console.ends_with("The computation is OK\n")) << console;
  EXPECT_NE(console.find("\n\nComputing Sqrt(2) with 10000 digits...\n"), std::string::npos) << console;
  // 841 limbs of precision, the integral limb left out.
  ASSERT_EQ(root._N, 840);
  std::string digits;
  char limb[16];
  for (int32_t i = root._N - 1; i >= 0; i--) {
    // Zero padding keeps a small limb twelve digits wide; otherwise all later digits would shift.
    std::snprintf(limb, sizeof limb, "%012.0f", root._Digits[i]);
    digits += limb;
  }
  // The 840 limbs give 10080 digits; the last 80 are not compared.
  EXPECT_EQ(digits.substr(0, 10000), ReferenceSqrt2Digits(10000));
  std::free(root._Block);
}
