// The square root of 2 in the basic disk memory mode, run by the real
// binary: the digits, the check of the square and the scratch files.
#include <gtest/gtest.h>

#include <string>

#include "support/digits.h"
#include "support/e2e.h"

namespace {

TEST(Sqrt2OnDisk, MillionDigitsCheckThemselvesAndLeaveNoScratchFiles) {
  TempFolder folder;
  // Menu 2, mode 1, digits, 16 k, text output: no threshold is asked for sqrt(2).
  RunResult run = RunTorvex(folder, "2\n1\n1000000\n16\n0\n", 240);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Computing Sqrt(2) with 1000000 digits\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("The computation is OK\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Time threshold"), std::string::npos);
  const std::string result = folder.Read("sqrt2.txt");
  EXPECT_NE(result.find("Time spent in disk swapping : "), std::string::npos);
  EXPECT_EQ(DigitsOfResultFile(result), ReferenceSqrt2Digits(1000000));
  for (const char* name : {"A-00", "B-00"}) EXPECT_FALSE(folder.Exists(name)) << name;
}

}  // namespace
