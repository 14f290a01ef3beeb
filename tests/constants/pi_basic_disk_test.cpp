// Pi in the basic disk memory mode, run by the real binary: the digits of
// both series, the run report, the scratch files left behind, and a
// computation spread over several runs through the resume file.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/digits.h"
#include "support/e2e.h"

namespace {

// Menu, mode 1, digits, FFT size in k, text output, then the threshold.
std::string Answers(int series, long digits, int fftK, const std::string& threshold) {
  return std::to_string(series) + "\n1\n" + std::to_string(digits) + "\n" + std::to_string(fftK) + "\n0\n" + threshold +
         "\n";
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

void ExpectNoScratchFiles(const TempFolder& folder) {
  for (const char* name : {"PP-00", "QQ-00", "AA-00", "ParamTorvex"}) EXPECT_FALSE(folder.Exists(name)) << name;
}

// Line n (from 1) of the resume file: 8 the time so far, 9 the stage code.
std::string LineOf(const TempFolder& folder, int n) {
  std::istringstream lines(folder.Read("ParamTorvex"));
  std::string line;
  for (int i = 0; i < n; i++) std::getline(lines, line);
  return line;
}
long StageOf(const TempFolder& folder) { return std::stol(LineOf(folder, 9)); }

TEST(PiBasicDisk, MillionDigitsOfBothSeriesAreRight) {
  struct Case {
    int series, fftK;  // 64 k: the fastest size offered for 10^6 digits
  };
  const std::string reference = ReferencePiDigits(1000000);
  // Ramanujan at 16 k: steps of the rounded size estimate had halves one limb
  // too long for the merge's half-length transforms.
  for (const Case& c : {Case{1, 16}, Case{0, 64}}) {
    SCOPED_TRACE(testing::Message() << "series " << c.series << ", " << c.fftK << " k");
    TempFolder folder;
    RunResult run = RunTorvex(folder, Answers(c.series, 1000000, c.fftK, "0"), 240);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("The computation seems OK\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Series computing time : "), std::string::npos);
    EXPECT_NE(run.output.find("Final huge multiplication time : "), std::string::npos);
    const std::string result = folder.Read("pi.txt");
    EXPECT_NE(result.find("Time spent in disk swapping : "), std::string::npos);
    EXPECT_EQ(DigitsOfResultFile(result), reference);
    ExpectNoScratchFiles(folder);
  }
}

TEST(PiBasicDisk, TinyThresholdResumesAtEveryStage) {
  TempFolder folder;
  // 8 k: a handful of series steps, so that every stage gets its own run.
  std::string input = Answers(0, 100000, 8, "0.0000001");
  std::vector<long> stages;
  std::vector<double> seconds;
  std::vector<RunResult> runs;
  for (int i = 0; i < 20; i++) {
    runs.push_back(RunTorvex(folder, input));
    ASSERT_EQ(runs.back().status, 0) << runs.back().output;
    if (!folder.Exists("ParamTorvex")) break;
    EXPECT_NE(runs.back().output.find("Do not forget to continue your computation in a next run !\n"),
              std::string::npos);
    stages.push_back(StageOf(folder));
    seconds.push_back(std::stod(LineOf(folder, 8)));
    input = "0.0000001\n";  // a resumed run asks only the threshold
  }
  ASSERT_FALSE(folder.Exists("ParamTorvex"));
  // Every stage once, in order: the steps down to 0, then -1, -2, -3.
  ASSERT_GE(stages.size(), 5u);
  for (size_t i = 0; i < stages.size(); i++) EXPECT_EQ(stages[i], stages[0] - long(i));
  EXPECT_EQ(stages.back(), -3);
  EXPECT_GE(stages[0], 1);
  // Each rewritten file carries the time of all runs so far.
  for (size_t i = 1; i < seconds.size(); i++) EXPECT_GE(seconds[i], seconds[i - 1]);
  EXPECT_GT(seconds.back(), seconds.front());

  const RunResult& first = runs.front();
  const RunResult& last = runs.back();
  EXPECT_EQ(first.output.find("Time since beginning of the first run"), std::string::npos);
  for (size_t i = 1; i < runs.size(); i++) {
    EXPECT_NE(runs[i].output.find("A Parameter file exists that permits to go on with previous\n"), std::string::npos);
    EXPECT_NE(runs[i].output.find("Time since beginning of the first run : "), std::string::npos);
  }
  // Only runs that still sum the series print its lines.
  EXPECT_EQ(last.output.find("Computing series"), std::string::npos);
  EXPECT_NE(last.output.find("Final huge multiplication time : "), std::string::npos);
  EXPECT_NE(last.output.find("The computation seems OK\n"), std::string::npos);

  const std::string result = folder.Read("pi.txt");
  EXPECT_EQ(Count(result, "Computation run information :\n"), int(runs.size()));
  EXPECT_EQ(Count(result, "Computation of 100000 digits of pi\n"), 1);
  EXPECT_EQ(DigitsOfResultFile(result), ReferencePiDigits(100000));
  ExpectNoScratchFiles(folder);
}

TEST(PiBasicDisk, ThresholdMinusOneStopsOnceAfterTheSeries) {
  TempFolder folder;
  RunResult first = RunTorvex(folder, Answers(1, 100000, 2, "-1"));
  ASSERT_EQ(first.status, 0) << first.output;
  ASSERT_TRUE(folder.Exists("ParamTorvex"));
  EXPECT_EQ(StageOf(folder), -1);
  EXPECT_NE(first.output.find("Starting step 0 ...\n"), std::string::npos);
  EXPECT_EQ(first.output.find("Division time"), std::string::npos);

  RunResult second = RunTorvex(folder, "-1\n");
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(second.output.find("Starting step"), std::string::npos);
  EXPECT_EQ(second.output.find("Series computing time"), std::string::npos);
  EXPECT_NE(second.output.find("Division time : "), std::string::npos);
  EXPECT_NE(second.output.find("The computation seems OK\n"), std::string::npos);
  EXPECT_EQ(DigitsOfResultFile(folder.Read("pi.txt")), ReferencePiDigits(100000));
  ExpectNoScratchFiles(folder);
}

TEST(PiBasicDisk, ADamagedResumeFileIsRefusedBeforeAnythingIsComputed) {
  TempFolder folder;
  RunResult first = RunTorvex(folder, Answers(0, 100000, 2, "-1"));
  ASSERT_TRUE(folder.Exists("ParamTorvex"));
  const std::string report = folder.Read("pi.txt");
  std::string text = folder.Read("ParamTorvex");
  text.replace(text.find("pi.txt"), 6, "../x.txt");
  folder.Write("ParamTorvex", text);
  RunResult second = RunTorvex(folder, "0\n");
  EXPECT_NE(second.status, 0);
  EXPECT_NE(second.output.find("line 6"), std::string::npos) << second.output;
  EXPECT_EQ(second.output.find("Starting step"), std::string::npos);
  EXPECT_EQ(folder.Read("pi.txt"), report);
  EXPECT_FALSE(folder.Exists("../x.txt"));
}

}  // namespace
