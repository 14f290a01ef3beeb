// The dialogue of the real binary: the FFT size table, the rounding of the
// entered size, the result header, the resume summary and every refusal.
// The runs end their input before a computation starts, so they are quick;
// a run whose input ends stops with "Error, a number was expected".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "control/run_driver.h"
#include "support/e2e.h"

namespace {
const char* const Banner = "Torvex, version 3.2\n";
const char* const MainMenu =
    "Menu : \n"
    "[0] Compute Pi with Chudnovsky method (Fastest)\n"
    "[1] Compute Pi with Ramanujan method\n"
    "[2] Compute Sqrt(2) (useful for testing)\n"
    "[3] Decompress a result file\n"
    "Enter your choice : \n";
const char* const ModeMenu =
    "Choose your computation mode :\n"
    "[0] standard mode (no disk memory used)\n"
    "[1] basic disk memory mode (for big computations)\n"
    "[2] advanced disk memory mode (for huge computations)\n"
    "Enter your choice : \n";
const char* const InputEnded = "Error, a number was expected\n";
const char* const ThresholdQuestion =
    "In the disk memory use mode, you can do your computation\n"
    "in several runs by entering a time threshold for the current\n"
    "run. The next run will start where the current run has stopped.\n"
    "Time threshold in hours (0 if single run wanted) : ";

std::string AfterTable(const std::string& output) {
  size_t at = output.find("Possible FFT modes");
  return at == std::string::npos ? "" : output.substr(at);
}
}  // namespace

TEST(Dialogue, FftSizeTable) {
  struct Case {
    const char* answers;  // constant, mode, digits; the input ends at the FFT size
    const char* table;
  };
  const Case cases[] = {
      {"0\n0\n1000000\n",
       "FFT Size= 128 k, Mem=7073 K (Fastest mode)\n"
       "FFT Size=  64 k, Mem=4513 K (Time: Fastest mode * 1.1) \n"
       "FFT Size=  32 k, Mem=3233 K (Time: Fastest mode * 1.3) \n"
       "FFT Size=  16 k, Mem=2593 K (Time: Fastest mode * 1.7) \n"
       "FFT Size=   8 k, Mem=2273 K (Time: Fastest mode * 2.7) \n"
       "FFT Size=   4 k, Mem=2113 K (Time: Fastest mode * 4.7) \n"},
      // 12288 digits fit the smallest size; one digit more needs twice it.
      {"1\n0\n12288\n", "FFT Size=   1 k, Mem=64 K (Fastest mode)\n"},
      {"1\n0\n12289\n",
       "FFT Size=   2 k, Mem=104 K (Fastest mode)\n"
       "FFT Size=   1 k, Mem=64 K (Time: Fastest mode * 1.1) \n"},
      // The basic disk mode starts one row lower: with 1 k at most, no row.
      {"0\n1\n12288\n", ""},
      {"0\n1\n1000000\n",
       "FFT Size=  64 k, Mem=3072 K, MemDisk=1953 k (Fastest mode)\n"
       "FFT Size=  32 k, Mem=1536 K, MemDisk=1953 k (Time: Fastest mode * 1.3) \n"
       "FFT Size=  16 k, Mem=768 K, MemDisk=1953 k (Time: Fastest mode * 1.8) \n"
       "FFT Size=   8 k, Mem=384 K, MemDisk=1953 k (Time: Fastest mode * 3.0) \n"
       "FFT Size=   4 k, Mem=192 K, MemDisk=1953 k (Time: Fastest mode * 5.1) \n"
       "FFT Size=   2 k, Mem=96 K, MemDisk=1953 k (Time: Fastest mode * 7.3) \n"},
      {"1\n2\n1000000\n",
       "FFT Size=  32 k, Mem=1536 K, MemDisk=3906 k (Fastest mode)\n"
       "FFT Size=  16 k, Mem=768 K, MemDisk=3906 k (Time: Fastest mode * 1.1) \n"
       "FFT Size=   8 k, Mem=384 K, MemDisk=3906 k (Time: Fastest mode * 1.2) \n"
       "FFT Size=   4 k, Mem=192 K, MemDisk=3906 k (Time: Fastest mode * 1.4) \n"
       "FFT Size=   2 k, Mem=96 K, MemDisk=3906 k (Time: Fastest mode * 1.9) \n"
       "FFT Size=   1 k, Mem=48 K, MemDisk=3906 k (Time: Fastest mode * 2.5) \n"},
      // sqrt(2): its own memory figures and no time factors.
      {"2\n0\n1000000\n",
       "FFT Size= 128 k, Mem=6080 K (Fastest mode)\n"
       "FFT Size=  64 k, Mem=3691 K\n"
       "FFT Size=  32 k, Mem=2496 K\n"
       "FFT Size=  16 k, Mem=1899 K\n"
       "FFT Size=   8 k, Mem=1600 K\n"
       "FFT Size=   4 k, Mem=1451 K\n"},
      {"2\n1\n100000\n",
       "FFT Size=   8 k, Mem=341 K, MemDisk=195 k (Fastest mode)\n"
       "FFT Size=   4 k, Mem=171 K, MemDisk=195 k\n"
       "FFT Size=   2 k, Mem=85 K, MemDisk=195 k\n"
       "FFT Size=   1 k, Mem=43 K, MemDisk=195 k\n"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    RunResult run = RunTorvex(folder, c.answers);
    EXPECT_EQ(run.status, RefusedStatus) << c.answers;
    EXPECT_EQ(AfterTable(run.output), std::string("Possible FFT modes, with approximate needed memory :\n\n") +
                                          c.table + "...\n\nEnter FFT Size in k :" + InputEnded)
        << c.answers;
  }
}

TEST(Dialogue, WholeTextUpToTheResultHeader) {
  // The basic disk mode asks the time threshold before it computes: the
  // input ends there, and nothing is written, the result file included (an
  // earlier result of the folder stays as it was).
  TempFolder folder;
  folder.Write("pi.txt", "an earlier result\n");
  RunResult run = RunTorvex(folder, "1\n1\n100000.9\n4\n0\n");
  EXPECT_EQ(run.status, RefusedStatus);
  EXPECT_EQ(run.output, std::string(Banner) + MainMenu + ModeMenu +
                            "Number of decimal digits : "
                            "Possible FFT modes, with approximate needed memory :\n\n"
                            "FFT Size=   8 k, Mem=384 K, MemDisk=195 k (Fastest mode)\n"
                            "FFT Size=   4 k, Mem=192 K, MemDisk=195 k (Time: Fastest mode * 1.3) \n"
                            "FFT Size=   2 k, Mem=96 K, MemDisk=195 k (Time: Fastest mode * 1.8) \n"
                            "FFT Size=   1 k, Mem=48 K, MemDisk=195 k (Time: Fastest mode * 3.0) \n"
                            "...\n\n"
                            "Enter FFT Size in k :\n"
                            "Compressed output (also useful to specify output format) ? [0=No, 1=Yes] : \n" +
                            ThresholdQuestion + InputEnded);
  EXPECT_EQ(folder.Read("pi.txt"), "an earlier result\n");
  EXPECT_FALSE(folder.Exists("Torvex.lock"));

  // With the threshold answered the run goes on, and the header begins the file.
  run = RunTorvex(folder, "1\n1\n100000.9\n4\n0\n0\n");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(folder.Read("pi.txt").starts_with("Computation of 100000 digits of pi\n"
                                                "Method used : Ramanujan\n"
                                                "Size of FFT : 4 K\n"
                                                "Physical memory used : ~ 192 K\n"
                                                "Disk memory used : ~ 0.19 Meg\n"
                                                "------"))
      << folder.Read("pi.txt");
}

TEST(Dialogue, ResultHeaderOfTheDiskModes) {
  // The advanced disk mode: its own memory figures and disk estimate.
  TempFolder folder;
  RunResult run = RunTorvex(folder, "0\n2\n100000\n4\n0\n0\n");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(folder.Read("pi.txt").starts_with(
      "Computation of 100000 digits of pi\nMethod used : Chudnovsky\nSize of FFT : 4 K\n"
      "Physical memory used : ~ 192 K\nDisk memory used : ~ 0.38 Meg\n-----"))
      << folder.Read("pi.txt");

  // sqrt(2): no method line, and no time threshold is asked.
  TempFolder sqrt2;
  run = RunTorvex(sqrt2, "2\n1\n10000\n1\n0\n");
  EXPECT_EQ(run.output.find("Time threshold"), std::string::npos);
  EXPECT_TRUE(sqrt2.Read("sqrt2.txt").starts_with(
      "Computation of 10000 digits of sqrt2\nSize of FFT : 1 K\n"
      "Physical memory used : ~ 43 K\nDisk memory used : ~ 0.02 Meg\n"))
      << sqrt2.Read("sqrt2.txt");
}

TEST(Dialogue, EnteredFftSizeIsRoundedDownToAnOfferedPowerOfTwo) {
  struct Case {
    const char* size;
    const char* header;
  };
  // 100000 digits: the largest size is 16 k. The header is written once
  // the dialogue is complete: these runs compute (in a fraction of a second).
  const Case cases[] = {{"3", "Size of FFT : 2 K\n"},  {"1000", "Size of FFT : 16 K\n"},
                        {"16", "Size of FFT : 16 K\n"}, {"10", "Size of FFT : 8 K\n"},
                        {"1", "Size of FFT : 1 K\n"},   {"99999999999999999", "Size of FFT : 16 K\n"}};
  for (const Case& c : cases) {
    TempFolder folder;
    RunResult run = RunTorvex(folder, std::string("0\n0\n100000\n") + c.size + "\n0\n");
    EXPECT_EQ(run.status, 0) << c.size;
    EXPECT_NE(folder.Read("pi.txt").find(c.header), std::string::npos) << c.size << "\n" << folder.Read("pi.txt");
  }
}

TEST(Dialogue, RefusedAnswersAreAskedAgain) {
  struct Case {
    const char* what;
    const char* answers;   // the input ends after the answers
    const char* expected;  // text that the output must hold
  };
  const Case cases[] = {
      {"constant outside the menu", "7\n-1\n",
       "Enter your choice : Error, the choice should be from 0 to 3\n"
       "Enter your choice : Error, the choice should be from 0 to 3\n"
       "Enter your choice : Error, a number was expected\n"},
      {"mode outside the menu", "0\n3\n2\n",
       "Enter your choice : Error, the choice should be from 0 to 2\n"
       "Enter your choice : \nNumber of decimal digits : "},
      {"decompress choice outside the menu", "3\n2\n",
       "Decompress : \n[0] The latest Pi compressed file\n[1] The latest Sqrt2 compressed file\n"
       "Enter your choice : Error, the choice should be from 0 to 1\n"
       "Enter your choice : Error, a number was expected\n"},
      {"9999.9 digits round down to 9999", "0\n0\n9999.9\n5000\n",
       "Number of decimal digits : Error, should compute at least 10000 digits\n"
       "Number of decimal digits : Error, should compute at least 10000 digits\n"
       "Number of decimal digits : Error, a number was expected\n"},
      {"more digits than 32-bit sizes hold", "0\n1\n6442450945\n1e30\n",
       "Number of decimal digits : Error, at most 6442450944 digits can be computed\n"
       "Number of decimal digits : Error, at most 6442450944 digits can be computed\n"
       "Number of decimal digits : Error, a number was expected\n"},
      {"infinitely many digits", "0\n1\ninf\n",
       "Number of decimal digits : Error, at most 6442450944 digits can be computed\n"},
      {"FFT size below 1 k", "0\n0\n20000\n0\n-4\n",
       "Enter FFT Size in k :Error, the FFT size should be at least 1 k\n"
       "Enter FFT Size in k :Error, the FFT size should be at least 1 k\n"
       "Enter FFT Size in k :Error, a number was expected\n"},
      {"compressed output neither 0 nor 1", "0\n0\n20000\n2\n2\n",
       "[0=No, 1=Yes] : Error, the choice should be from 0 to 1\n"
       "Compressed output (also useful to specify output format) ? [0=No, 1=Yes] : Error, a number was expected\n"},
      {"no input at all", "", "Enter your choice : Error, a number was expected\n"},
      {"a word where a number is asked", "0\nstandard\n", "Enter your choice : Error, a number was expected\n"},
      {"not a number of digits", "0\n0\nnan\n", "Number of decimal digits : Error, a number was expected\n"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    RunResult run = RunTorvex(folder, c.answers);
    EXPECT_EQ(run.status, RefusedStatus) << c.what;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << c.what << "\n" << run.output;
    EXPECT_TRUE(run.output.ends_with(InputEnded)) << c.what;
    EXPECT_FALSE(folder.Exists("pi.txt")) << c.what;
  }
}

TEST(Dialogue, DigitsAccepted) {
  // 10000.7 is 10000 digits, the least accepted.
  TempFolder folder;
  RunResult run = RunTorvex(folder, "0\n1\n9999.9\n10000.7\n1\n0\n0\n");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(folder.Read("pi.txt").starts_with("Computation of 10000 digits of pi\n"));
  EXPECT_NE(run.output.find(std::string(ThresholdQuestion) + "\nTotal Physical Memory"), std::string::npos)
      << run.output;
}

TEST(Dialogue, MemoryTheProcessCannotHaveIsRefused) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit a lowered address space";
#endif
  // About 2 GB of address space: 2e9 digits need about 3.9 GB in the
  // standard mode whatever the FFT size, 5e8 digits fit with 1024 k but not
  // with 65536 k (2.6 GB for the FFT alone).
  const std::string limit = "ulimit -v 2000000";
  TempFolder folder;
  RunResult run = RunTorvex(folder, "0\n0\n2000000000\n", 60, limit);
  EXPECT_EQ(run.status, RefusedStatus);
  EXPECT_TRUE(FollowsLayout(run.output,
                            "<*>Number of decimal digits : Error, 2000000000 digits need about 3906290 K of memory "
                            "in the standard mode, more than the <N> K available\n"
                            "Number of decimal digits : Error, a number was expected\n"))
      << run.output;

  run = RunTorvex(folder, "0\n0\n500000000\n65536\n", 60, limit);
  EXPECT_EQ(run.status, RefusedStatus);
  EXPECT_TRUE(FollowsLayout(run.output,
                            "<*>Enter FFT Size in k :Error, an FFT size of 65536 k needs about 3598002 K of memory, "
                            "more than the <N> K available\n"
                            "Enter FFT Size in k :Error, a number was expected\n"))
      << run.output;
  EXPECT_FALSE(folder.Exists("pi.txt"));
}

TEST(Dialogue, AResultFileThatCannotBeCreatedEndsTheRun) {
  TempFolder folder;
  ASSERT_EQ(mkdir(folder.File("pi.txt").c_str(), 0755), 0);  // a folder where the file should go
  RunResult run = RunTorvex(folder, "0\n0\n10000\n1\n0\n");
  EXPECT_EQ(run.status, RefusedStatus);
  EXPECT_TRUE(run.output.ends_with("\nError, the result file pi.txt cannot be written\nFile pi.txt: Is a directory\n"))
      << run.output;
}
