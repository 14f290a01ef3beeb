// Compressed output of the standard mode and its way back through the
// decompressor, both through the real binary.
#include <gtest/gtest.h>

#include <string>

#include "support/digits.h"
#include "support/e2e.h"

TEST(CompressedOutputEndToEnd, PiIsStoredPackedAndDecompressesToItsDigits) {
  TempFolder folder;
  RunResult run = RunTorvex(folder, "0\n0\n100000\n16\n1\n");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(run.output.ends_with("Writing informations into file pi.txt\n"
                                   "Writing result in a compressed form ...\n"
                                   "The computation seems OK\n"))
      << run.output;
  // The text file ends with the totals: no "Pi = 3." line and no digits.
  std::string text = folder.Read("pi.txt");
  EXPECT_EQ(text.find("Pi = 3."), std::string::npos);
  EXPECT_TRUE(FollowsLayout(text, "Computation of 100000 digits of pi\n<*>"
                                  "==================================================\n"
                                  "Total computation time : <T> seconds\n"
                                  "==================================================\n"));
  EXPECT_EQ(folder.Read("Pi-info"), "100000\n");
  EXPECT_FALSE(folder.Exists("AA-00"));  // the temporary disk copy is gone

  // All digits into a file, custom format without lines or spaces of 5 and 10.
  run = RunTorvex(folder, "3\n0\n1\nout.txt\n0\n1\n0\n0\n0\n");
  ASSERT_EQ(run.status, 0) << run.output;
  std::string out = folder.Read("out.txt");
  const std::string head = "Pi with 100000 digits : \nPi = 3.\n";
  ASSERT_TRUE(out.starts_with(head)) << out.substr(0, 200);
  std::string digits;
  for (char c : out.substr(head.size()))
    if (c >= '0' && c <= '9') digits.push_back(c);
  EXPECT_TRUE(digits == ReferencePiDigits(100000));
}
