// Pi computed by the real binary in the standard mode: the console text, the
// result file as a whole, and the digits against MPFR.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/digits.h"
#include "support/e2e.h"

namespace {
// Console text up to the table of FFT sizes. The answers do not show up in the output, so the
// prompt for the number of digits has no line break after it and the next text follows on the same
// line.
const char* const Dialogue =
    "Torvex, version 3.2\n"
    "Menu : \n"
    "[0] Compute Pi with Chudnovsky method (Fastest)\n"
    "[1] Compute Pi with Ramanujan method\n"
    "[2] Compute Sqrt(2) (useful for testing)\n"
    "[3] Decompress a result file\n"
    "Enter your choice : \n"
    "Choose your computation mode :\n"
    "[0] standard mode (no disk memory used)\n"
    "[1] basic disk memory mode (for big computations)\n"
    "[2] advanced disk memory mode (for huge computations)\n"
    "Enter your choice : \n"
    "Number of decimal digits : "
    "Possible FFT modes, with approximate needed memory :\n"
    "\n";
// Console text after the last series step when the digits are written as text; a compressed run
// prints another line in place of the one about appending. The times vary from run to run, hence
// the placeholders.
const char* const RunEnd =
    "Series computing time : <T>\n"
    "Division time : <T>\n"
    "InvSqrt time : <T>\n"
    "Final huge multiplication time : <T>\n"
    "----------------------------------\n"
    "Computation time of this run : <T> seconds\n"
    "Total computation time : <T> seconds\n"
    "Writing informations into file pi.txt\n"
    "Appending result to file pi.txt ...\n"
    "The computation seems OK\n";
// The report below its header lines. It stops at the closing rule: the blank line after it in the
// file comes from the line break that begins the marker ResultFile cuts at.
const char* const ReportLayout =
    "--------------------------------------------------\n"
    "Computation run information :\n"
    "\n"
    "Start : <DATE>  <TIME>\n"
    "End   : <DATE>  <TIME>\n"
    "Duration : <T> seconds\n"
    "==================================================\n"
    "Total computation time : <T> seconds\n"
    "==================================================\n";

// The result file cut at "\nPi = 3.\n": the report before, the digits after.
struct ResultFile {
  // Without the marker, digits stays empty and report holds the whole text, so a comparison with
  // the expected digits fails.
  std::string report, digits;
  explicit ResultFile(const std::string& text) {
    size_t at = text.find("\nPi = 3.\n");
    // The return matters: npos + 9 would wrap around to 8 and digits would begin inside the
    // report.
    if (at == std::string::npos) {
      report = text;
      return;
    }
    report = text.substr(0, at);
    // The marker has 9 characters: the 7 of "Pi = 3." and a line break on either side.
    digits = text.substr(at + 9);
  }
};
}  // namespace

TEST(PiEndToEnd, OneMillionDigitsByChudnovsky) {
  TempFolder folder;
  // The answers in prompt order: Chudnovsky, standard mode, 1000000 digits, FFT size 128 k, no
  // compression.
  RunResult run = RunTorvex(folder, "0\n0\n1000000\n128\n0\n", 240);
  ASSERT_EQ(run.status, 0) << run.output;
  std::string why;
  // The steps between the first one and RunEnd are left open. The index follows from the digits: a
  // Chudnovsky term gives about 14.18 of them, so 1000000 need about 70514 terms, and 70529 is
  // slightly more.
  EXPECT_TRUE(FollowsLayout(run.output,
                            std::string(Dialogue) +
                                "FFT Size= 128 k, Mem=7073 K (Fastest mode)\n"
                                "FFT Size=  64 k, Mem=4513 K (Time: Fastest mode * 1.1) \n"
                                "FFT Size=  32 k, Mem=3233 K (Time: Fastest mode * 1.3) \n"
                                "FFT Size=  16 k, Mem=2593 K (Time: Fastest mode * 1.7) \n"
                                "FFT Size=   8 k, Mem=2273 K (Time: Fastest mode * 2.7) \n"
                                "FFT Size=   4 k, Mem=2113 K (Time: Fastest mode * 4.7) \n"
                                "...\n\n"
                                "Enter FFT Size in k :\n"
                                "Compressed output (also useful to specify output format) ? [0=No, 1=Yes] : \n"
                                "Total Physical Memory Allocated = <N> Kbytes\n"
                                "Computing series with index N=70529\n"
                                "Starting step <N>\n<*>" +
                                RunEnd,
                            &why))
      << why;

  ResultFile result(folder.Read("pi.txt"));
  // The memory is the estimate the menu gives for 128 k, so a change to that estimate has to be
  // made in both layouts.
  EXPECT_TRUE(FollowsLayout(result.report,
                            std::string("Computation of 1000000 digits of pi\n"
                                        "Method used : Chudnovsky\n"
                                        "Size of FFT : 128 K\n"
                                        "Physical memory used : ~ 7073 K\n"
                                        "Disk memory used : ~ 0.00 Meg\n") +
                                ReportLayout,
                            &why))
      << why;
  // 10000 full lines, the last one " : 10000\n", and every digit right.
  EXPECT_TRUE(result.digits == DigitLines(ReferencePiDigits(1000000)));
}

TEST(PiEndToEnd, HundredThousandDigitsAtEveryOfferedSizeWithBothSeries) {
  // 100000 digits offer 16, 8, 4, 2 and 1 k in the standard mode.
  const std::string expected = DigitLines(ReferencePiDigits(100000));
  for (const char* series : {"0", "1"}) {
    for (const char* size : {"16", "8", "4", "2", "1"}) {
      // A new folder for each of the ten runs, so that no run can find or append to the pi.txt of
      // another.
      TempFolder folder;
      RunResult run = RunTorvex(folder, std::string(series) + "\n0\n100000\n" + size + "\n0\n", 120);
      std::string what = std::string("series ") + series + ", " + size + " k";
      // A failed run ends the whole test here, while the checks below let the remaining
      // combinations go on.
      ASSERT_EQ(run.status, 0) << what << "\n" << run.output;
      // Ramanujan's series gives about 8 digits a term against about 14 for Chudnovsky's, hence
      // more terms for the same 100000 digits. The std::string makes this compare characters, not
      // pointers.
      std::string terms = series == std::string("0") ? "7060" : "12544";
      EXPECT_NE(run.output.find("Computing series with index N=" + terms + "\n"), std::string::npos) << what;
      EXPECT_TRUE(run.output.ends_with("The computation seems OK\n")) << what;
      ResultFile result(folder.Read("pi.txt"));
      // The colon before and the K after the number keep size 1 from matching 16.
      EXPECT_NE(result.report.find(std::string("Size of FFT : ") + size + " K\n"), std::string::npos) << what;
      // EXPECT_TRUE on the comparison, since EXPECT_EQ would print both long strings on a failure.
      EXPECT_TRUE(result.digits == expected) << what;
    }
  }
}
