#include "constants/pi_memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "control/engine_setup.h"
#include "control/run_parameters.h"
#include "support/digits.h"

namespace {
// The fraction digits of a result, top limb first, twelve digits a limb.
std::string DigitsOf(const BigInt& x) {
  std::string digits;
  char limb[16];
  for (int32_t i = x._N - 1; i >= 0; i--) {
    std::snprintf(limb, sizeof limb, "%012.0f", x._Digits[i]);
    digits += limb;
  }
  return digits;
}
}  // namespace

TEST(ComputePiInMemory, DigitsAndConsoleOfBothSeries) {
  struct Case {
    int32_t formula;
    double digits;
    int32_t N;
    const char* terms;
  };
  // 1 k is the size offered for 10000 digits; 30000 digits at 1 k and at
  // 4 k lay the series out in several steps of different lengths.
  const Case cases[] = {{0, 10000, 1024, "713"},   {1, 10000, 1024, "1266"}, {0, 30000, 1024, "2123"},
                        {1, 30000, 1024, "3772"},  {0, 30000, 4096, "2123"}, {1, 10000, 4096, "1266"}};
  for (const Case& c : cases) {
    std::string what = "formula " + std::to_string(c.formula) + ", " + std::to_string(int(c.digits)) +
                       " digits, N=" + std::to_string(c.N);
    RunEngineRecord engine;
    InitStandardMode(engine, c.N);
    BigInt pi;
    testing::internal::CaptureStdout();
    ComputePiInMemory(engine.FFT.Work, c.N, c.digits, c.formula, pi);
    std::string console = testing::internal::GetCapturedStdout();

    ASSERT_GT(pi._N, 0) << what;
    EXPECT_EQ(pi._Digits[pi._N - 1], 141592653589.0) << what;
    EXPECT_GE(12.0 * pi._N, c.digits) << what;
    EXPECT_EQ(DigitsOf(pi).substr(0, size_t(c.digits)), ReferencePiDigits(int64_t(c.digits))) << what;

    // The last step on its own line, then one line per earlier step down to
    // 0, each with its three dots, then the timings.
    std::istringstream lines(console);
    std::string line;
    std::getline(lines, line);
    EXPECT_TRUE(line.starts_with("Total Physical Memory Allocated = ") && line.ends_with(" Kbytes")) << line;
    std::getline(lines, line);
    EXPECT_EQ(line, std::string("Computing series with index N=") + c.terms) << what;
    std::getline(lines, line);
    long K = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "Starting step %ld", &K), 1) << line;
    EXPECT_EQ(line, "Starting step " + std::to_string(K));
    for (long k = K - 1; k >= 0; k--) {
      std::getline(lines, line);
      EXPECT_EQ(line, "Starting step " + std::to_string(k) + " ...") << what;
    }
    for (const char* timing : {"Series computing time : ", "Division time : ", "InvSqrt time : ",
                               "Final huge multiplication time : "}) {
      std::getline(lines, line);
      EXPECT_TRUE(line.starts_with(timing)) << what << ": " << line;
    }
    EXPECT_FALSE(std::getline(lines, line)) << what << ": " << line;
    std::free(pi._Block);
  }
}
