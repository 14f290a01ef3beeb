/*
 * Pins down small runtime helpers, from power-of-two sizes and rounding to counted allocation,
 * timers and the error report. Several work on globals (TotalAllocatedBytes, TimerTotal,
 * RunParameters), so the tests start from a value they read or set themselves. Calls that end the
 * process run as death tests in a child, whose status must be FatalExitStatus.
 */
#include "runtime/runtime.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "control/run_parameters.h"
#include "support/e2e.h"
#include "support/work_folder.h"

TEST(Upper2Power, SizesAndMinimum) {
  struct Case { int64_t n, limit; int32_t expected; };
  // The result is the smallest power of two that holds n, but at least 256 even under a lower
  // limit: 5 with limit 8 gives 256. 3 * 349525 is 2^20 - 1 and rounds up to exactly the limit,
  // which is allowed.
  for (Case c : {Case{1, 1000, 256}, Case{300, 1024, 512}, Case{5, 8, 256}, Case{256, 256, 256},
                 Case{257, 1 << 20, 512}, Case{3 * 349525, 1 << 20, 1 << 20}})
    EXPECT_EQ(Upper2Power(c.n, c.limit), c.expected) << c.n;
}

TEST(Upper2Power, AboveTheLimitIsFatal) {
  EXPECT_EXIT(Upper2Power(600, 512), testing::ExitedWithCode(FatalExitStatus),
              "");
}

TEST(RoundToInteger, EvenNeighbourForPositiveNearestForNegative) {
  struct Case { double x, expected; };
  // Positive values go to the nearest multiple of two, and odd ones, halfway between two, to the
  // multiple of four: 3 and 5 give 4, 7 gives 8. Negative values may come out odd, as -3.2 does.
  for (Case c : {Case{1.0, 0.0}, Case{2.5, 2.0}, Case{3.0, 4.0}, Case{5.0, 4.0}, Case{7.0, 8.0},
                 Case{-2.5, -2.0}, Case{-3.2, -3.0}, Case{1234.56789012, 1234.0}})
    EXPECT_EQ(RoundToInteger(c.x), c.expected) << c.x;
}

TEST(BitReversalTable, EightAndLarger) {
  std::vector<int32_t> t(8);
  BitReversalTable(t.data(), 8);
  EXPECT_EQ(t, (std::vector<int32_t>{0, 4, 2, 6, 1, 5, 3, 7}));
  std::vector<int32_t> big(1 << 12);
  BitReversalTable(big.data(), 1 << 12);
  for (int32_t i = 0; i < (1 << 12); i++) {
    int32_t r = 0;
    for (int b = 0; b < 12; b++) r |= ((i >> b) & 1) << (11 - b);
    ASSERT_EQ(big[i], r);
  }
}

TEST(AllocDoubles, CountsEightBytesMoreThanAsked) {
  // The counter is shared by the whole process, so only its growth is compared: 8 * n + 8 bytes a
  // call, 808 for n = 100.
  int64_t before = TotalAllocatedBytes;
  void* block;
  double* aligned;
  EXPECT_EQ(AllocDoubles(0, &block, &aligned), before + 8);
  EXPECT_EQ(AllocDoubles(100, &block, &aligned), before + 8 + 808);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 8, 0u);
  aligned[99] = 1.0;  // room for n doubles
}

TEST(AllocDoubles, CounterIsSixtyFourBit) {
  TotalAllocatedBytes = int64_t(3) << 30;  // beyond 2^31: must not wrap
  void* block;
  double* aligned;
  EXPECT_EQ(AllocDoubles(1, &block, &aligned), (int64_t(3) << 30) + 16);
}

TEST(AllocDoubles, FailureIsFatalWithTheSize) {
  void* block;
  double* aligned;
  EXPECT_EXIT(AllocDoubles(int64_t(1) << 60, &block, &aligned), testing::ExitedWithCode(FatalExitStatus),
              "");
}

TEST(Timers, AccumulateIntervals) {
  ResetTimer(3);
  StartTimer(3);
  usleep(20000);
  StopTimer(3);
  double first = TimerTotal[3];
  StartTimer(3);
  usleep(20000);
  StopTimer(3);
  // Only lower bounds are tested, since a sleep may last longer on a busy machine. The second one
  // shows that StartTimer keeps the earlier total.
  EXPECT_GE(first, 0.015);
  EXPECT_GE(TimerTotal[3], first + 0.015);
  ResetTimer(3);
  EXPECT_EQ(TimerTotal[3], 0.0);
}

TEST(DateAndTimeTexts, Shape) {
  char date[9], clock[9];
  LocalDateText(date);
  LocalTimeText(clock);
  ASSERT_EQ(std::string(date).size(), 8u);
  EXPECT_EQ(date[2], '/');
  EXPECT_EQ(date[5], '/');
  ASSERT_EQ(std::string(clock).size(), 8u);
  EXPECT_EQ(clock[2], ':');
  EXPECT_EQ(clock[5], ':');
}

class ErrorReport : public WorkFolderTest {
 protected:
  void TearDown() override {
    WorkFolderTest::TearDown();
    // The parameters are global: a name left here could bring a result file into a later report.
    RunParameters.resultFileName[0] = 0;
  }
};

TEST_F(ErrorReport, LogHoldsResultFileThenBanner) {
  folder_.Write("pi.txt", "Computation of 10000 digits of pi\n");
  snprintf(RunParameters.resultFileName, sizeof RunParameters.resultFileName, "pi.txt");
  testing::internal::CaptureStdout();
  WriteErrorReport("ERROR in something", 0);
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(console, std::string("\nERROR in something\nAn error was encountered, please send the Torvex.log file to\n") +
                         MaintainerContact + "\n\n");
  std::string log = folder_.Read("Torvex.log");
  std::string head = "Computation of 10000 digits of pi\n\n"
                     "==================================\n"
                     "=             ERROR              =\n"
                     "==================================\n\n";
  ASSERT_EQ(log.substr(0, head.size()), head);
  std::string rest = log.substr(head.size());
  ASSERT_EQ(rest.size(), 8 + 2 + 8 + 1 + 1 + 18 + 1);  // "date  time\n\nmessage\n"
  EXPECT_EQ(rest.substr(18), "\n\nERROR in something\n");
}

TEST_F(ErrorReport, WithoutResultFileTheLogStillGetsTheReport) {
  snprintf(RunParameters.resultFileName, sizeof RunParameters.resultFileName, "missing.txt");
  testing::internal::CaptureStdout();
  WriteErrorReport("boom", 0);
  testing::internal::GetCapturedStdout();
  std::string log = folder_.Read("Torvex.log");
  // A missing file adds no text, so the log starts with the newline before the banner: 1 + 34 + 1
  // characters.
  EXPECT_EQ(log.substr(0, 36), "\n==================================\n");
  EXPECT_NE(log.find("\nboom\n"), std::string::npos);
}

TEST_F(ErrorReport, FatalErrorEndsWithNonZeroStatus) {
  EXPECT_EXIT(FatalError("ERROR, file cannot be opened for reading"), testing::ExitedWithCode(FatalExitStatus),
              "");
  // The child process wrote this report; its file stays in the folder for the parent to read.
  EXPECT_NE(folder_.Read("Torvex.log").find("ERROR, file cannot be opened for reading"), std::string::npos);
}
