// sqrt(2) computed by the real binary in the standard mode: what differs
// from pi (no method line, no time factors, the check of the square instead
// of a verification message) and the digits against MPFR.
#include <gtest/gtest.h>

#include <string>

#include "support/digits.h"
#include "support/e2e.h"

// One run checked in three stages: the console text, the report above the digits, and the digits
// themselves. The report and the digits are cut from the same file at the line that holds the
// integer part.
TEST(Sqrt2EndToEnd, OneMillionDigits) {
  TempFolder folder;
  // The answers in prompt order: sqrt(2), standard mode, 1000000 digits, FFT size 128 k, no
  // compression.
  RunResult run = RunTorvex(folder, "2\n0\n1000000\n128\n0\n", 240);
  ASSERT_EQ(run.status, 0) << run.output;
  std::string why;
  // The menu before the digits prompt is skipped. The order of the rest is part of the check: the
  // verdict of the verification comes before the result file is mentioned, and no closing verdict
  // follows the writing as it does for pi.
  EXPECT_TRUE(FollowsLayout(run.output,
                            "<*>Number of decimal digits : "
                            "Possible FFT modes, with approximate needed memory :\n"
                            "\n"
                            "FFT Size= 128 k, Mem=6080 K (Fastest mode)\n"
                            "FFT Size=  64 k, Mem=3691 K\n"
                            "FFT Size=  32 k, Mem=2496 K\n"
                            "FFT Size=  16 k, Mem=1899 K\n"
                            "FFT Size=   8 k, Mem=1600 K\n"
                            "FFT Size=   4 k, Mem=1451 K\n"
                            "...\n\n"
                            "Enter FFT Size in k :\n"
                            "Compressed output (also useful to specify output format) ? [0=No, 1=Yes] : \n"
                            "Total Physical Memory Allocated = <F> Kbytes\n"
                            "\n"
                            "Computing Sqrt(2) with 1000000 digits...\n"
                            "Time of sqrt(2) computation : <T>\n"
                            "\n"
                            "Verification\n"
                            "Time of verification : <T>\n"
                            "The computation is OK\n"
                            "----------------------------------\n"
                            "Computation time of this run : <T> seconds\n"
                            "Total computation time : <T> seconds\n"
                            "Writing informations into file sqrt2.txt\n"
                            "Appending result to file sqrt2.txt ...\n",
                            &why))
      << why;

  std::string text = folder.Read("sqrt2.txt");
  // The leading line break ties the match to the start of a line and is left out of the report
  // below.
  size_t at = text.find("\nSqrt(2) = 1.\n");
  // This has to stop the test: with npos, at + 14 would wrap around to 13 and the digits would be
  // taken from the first line of the report.
  ASSERT_NE(at, std::string::npos);
  // The 6080 K is the menu's estimate for 128 k, so both layouts change together.
  EXPECT_TRUE(FollowsLayout(text.substr(0, at),
                            "Computation of 1000000 digits of sqrt2\n"
                            "Size of FFT : 128 K\n"
                            "Physical memory used : ~ 6080 K\n"
                            "Disk memory used : ~ 0.00 Meg\n"
                            "--------------------------------------------------\n"
                            "Computation run information :\n"
                            "\n"
                            "Start : <DATE>  <TIME>\n"
                            "End   : <DATE>  <TIME>\n"
                            "Duration : <T> seconds\n"
                            "==================================================\n"
                            "Total computation time : <T> seconds\n"
                            "==================================================\n",
                            &why))
      << why;
  // The marker has 14 characters: the 12 of "Sqrt(2) = 1." and two line breaks. Everything after
  // it up to the end of the file is compared, so extra text behind the digits fails too.
  EXPECT_TRUE(text.substr(at + 14) == DigitLines(ReferenceSqrt2Digits(1000000)));
}
