// The resume file: its 15 lines as written, both readings, and the refusal
// of files that were damaged or edited (the file comes from outside the run).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "control/resume_file.h"
#include "control/run_driver.h"
#include "control/run_parameters.h"
#include "runtime/runtime.h"
#include "disk/disk_file.h"
#include "disk/diskint.h"
#include "support/e2e.h"

namespace {

class ResumeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    RunParameters = RunParametersRecord{};
  }
  void TearDown() override { ASSERT_EQ(chdir(home.c_str()), 0); }

  // Disk files of n limbs for "PP" and "QQ".
  void MakeNumberFiles(int32_t pp, int32_t qq) const {
    folder.Write("PP-00", std::string(8 * size_t(pp), '\0'));
    folder.Write("QQ-00", std::string(8 * size_t(qq), '\0'));
  }

  // The parameters of GoodLines.
  static void SetGoodParameters() {
    RunParameters.constantChoice = 0;
    RunParameters.digitCount = 100000;
    RunParameters.memoryMode = 1;
    RunParameters.fftSize = 16384;
    RunParameters.compressedOutput = 0;
    std::strcpy(RunParameters.resultFileName, "pi.txt");
    std::strcpy(RunParameters.baseName, "Pi");
  }

  TempFolder folder;
  std::string home = std::filesystem::current_path().string();
};

// A computation of 100000 digits (8342 limbs) stopped after its series.
const std::vector<std::string> GoodLines = {"0",  "100000.000000", "1",    "16384", "0",    "pi.txt", "Pi",  "12.500000",
                                            "-1", "8342",          "7000", "0",     "8341", "7001",   "0"};

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

TEST_F(ResumeFileTest, WritesFifteenLinesThatBothReadingsGiveBack) {
  SetGoodParameters();
  const DiskRecordState pp{8342, 7000, 0}, qq{8341, 7001, 0};
  MakeNumberFiles(8342, 8341);
  WriteResumeFile(99.0, DiskPiState{5, pp, qq});
  WriteResumeFile(12.5, DiskPiState{-1, pp, qq});  // a later stop replaces the earlier file
  EXPECT_EQ(folder.Read("ParamTorvex"), Join(GoodLines));
  EXPECT_TRUE(folder.Exists("ParamTorvex.sums"));
  EXPECT_FALSE(folder.Exists("ParamTorvex.new") || folder.Exists("ParamTorvex.sums.new"));

  RunParameters = RunParametersRecord{};
  SeriesFormula = 1;
  double previous = 0;
  FILE* f = OpenResumeFile(previous);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(previous, 12.5);
  EXPECT_EQ(RunParameters.digitCount, 100000);
  EXPECT_EQ(RunParameters.memoryMode, 1);
  EXPECT_EQ(RunParameters.fftSize, 16384);
  EXPECT_STREQ(RunParameters.resultFileName, "pi.txt");
  EXPECT_STREQ(RunParameters.baseName, "Pi");
  EXPECT_EQ(SeriesFormula, 0);
  const DiskPiState state = ReadResumeState(f);
  EXPECT_EQ(state.Stage, -1);
  EXPECT_EQ(state.PP.N, 8342);
  EXPECT_EQ(state.PP.Offset, 7000);
  EXPECT_EQ(state.QQ.N, 8341);
  EXPECT_EQ(state.QQ.Offset, 7001);
  EXPECT_EQ(state.QQ.FileStart, 0);

  // A driver that reads on with "%ld" finds line 9 next.
  f = OpenResumeFile(previous);
  long code = 0;
  ASSERT_EQ(std::fscanf(f, "%ld", &code), 1);
  EXPECT_EQ(code, -1);
  std::fclose(f);
}

TEST_F(ResumeFileTest, NoFileMeansAFreshComputation) {
  double previous = 7;
  EXPECT_EQ(OpenResumeFile(previous), nullptr);
  EXPECT_EQ(previous, 7);
}

TEST_F(ResumeFileTest, StagesAfterTheDivisionCarryFractions) {
  // After the division "PP" is consumed (no limbs) and "QQ" is a fraction.
  std::vector<std::string> lines = GoodLines;
  lines[8] = "-2", lines[9] = "0", lines[10] = "-3", lines[12] = "8343", lines[13] = "-8344";
  SetGoodParameters();
  MakeNumberFiles(0, 8343);
  WriteResumeFile(12.5, DiskPiState{-2, DiskRecordState{0, -3, 0}, DiskRecordState{8343, -8344, 0}});
  ASSERT_EQ(folder.Read("ParamTorvex"), Join(lines));
  double previous = 0;
  FILE* f = OpenResumeFile(previous);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
}

struct Damage {
  int line;             // 1-based line to replace; 0 = see action
  const char* value;    // new content of that line
  const char* message;  // expected in the refusal
};

TEST_F(ResumeFileTest, RefusesDamagedOrEditedFilesNamingTheLine) {
  const Damage cases[] = {
      {1, "2", "line 1 holds 2"},             // sqrt(2) is never resumed
      {1, "zero", "line 1 is not an integer"},
      {2, "9999.000000", "line 2 holds the digit count"},
      {2, "100000.5", "line 2 holds the digit count"},
      {3, "0", "line 3 holds 0"},             // the standard mode writes no resume file
      {4, "3000", "line 4 holds the FFT size 3000, not a power of two"},
      {4, "512", "line 4 holds 512"},       // below the smallest size
      {4, "65536", "line 4 holds 65536"},     // above what 100000 digits are offered
      {5, "7", "line 5 holds 7"},
      {6, "../pi.txt", "line 6 names the result file"},
      {7, "/etc/Pi", "line 7 names the compressed result"},
      {8, "-3.0", "line 8 holds a negative duration"},
      {8, "12.5 seconds", "line 8 is not a decimal number"},
      {9, "100000", "line 9 holds 100000"},   // more steps than the series has
      {9, "-4", "line 9 holds -4"},
      {10, "0", "line 10 gives PP 0 limbs"},  // PP holds T until the division
      {10, "9000", "line 10 gives PP 9000 limbs"},
      {11, "-5", "line 11 gives PP the offset -5"},
      {12, "3", "line 10 gives PP 8342 limbs, but its file PP-00 holds only"},
      {13, "8344", "line 13 gives QQ 8344 limbs, but its file QQ-00 holds only"},
      {14, "99999999999", "line 14 holds 99999999999"},
      {3, "", "line 3 is empty"},
      {8, "777777777777777777777777777777777777777777777777777", "line 8 is longer than"},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(testing::Message() << "line " << c.line << " = " << c.value);
    std::vector<std::string> lines = GoodLines;
    lines[c.line - 1] = c.value;
    folder.Write("ParamTorvex", Join(lines));
    MakeNumberFiles(8342, 8341);
    double previous = 0;
    // The refusal is printed on standard output: send it where the death test looks.
    EXPECT_EXIT((dup2(2, 1), OpenResumeFile(previous)), testing::ExitedWithCode(RefusedStatus), c.message);
    EXPECT_EQ(RunParameters.resultFileName[0], 0);
  }
}

TEST_F(ResumeFileTest, RefusesMissingNumbersAndWrongLineCounts) {
  double previous = 0;
  folder.Write("ParamTorvex", Join(GoodLines));
  folder.Write("PP-00", std::string(8 * 8342, '\0'));
  EXPECT_EXIT((dup2(2, 1), OpenResumeFile(previous)), testing::ExitedWithCode(RefusedStatus),
              "line 13 gives QQ 8341 limbs, but its file QQ-00 is missing");

  MakeNumberFiles(8342, 8341);
  std::vector<std::string> shortFile(GoodLines.begin(), GoodLines.begin() + 9);
  folder.Write("ParamTorvex", Join(shortFile));
  EXPECT_EXIT((dup2(2, 1), OpenResumeFile(previous)), testing::ExitedWithCode(RefusedStatus), "line 10 is missing");

  folder.Write("ParamTorvex", Join(GoodLines) + "0\n");
  EXPECT_EXIT((dup2(2, 1), OpenResumeFile(previous)), testing::ExitedWithCode(RefusedStatus), "line 16 should not exist");
}

// A saved computation whose lines or numbers were changed afterwards, each
// change within what the lines may hold, or whose checksums are gone or
// damaged, is refused, naming the line or the file.
TEST_F(ResumeFileTest, RefusesWhatNoLongerMatchesItsChecksums) {
  using Edit = std::function<void()>;
  auto line = [&](int n, const char* value) -> Edit {
    return [&, n, value] {
      std::vector<std::string> lines = GoodLines;
      lines[size_t(n - 1)] = value;
      folder.Write("ParamTorvex", Join(lines));
    };
  };
  auto flip = [&](const char* name, size_t at) -> Edit {
    return [&, name, at] {
      std::string s = folder.Read(name);
      s[at] = char(s[at] ^ 1);
      folder.Write(name, s);
    };
  };
  const DiskPiState Good{-1, DiskRecordState{8342, 7000, 0}, DiskRecordState{8341, 7001, 0}};
  const char* const Differs = "is not the value saved with the computation";
  struct Case {
    const char* what;
    Edit edit;
    std::string message;
  };
  const Case cases[] = {
      {"line 1", line(1, "1"), std::string("line 1 ") + Differs},
      {"line 2", line(2, "100001.000000"), std::string("line 2 ") + Differs},
      {"line 3", line(3, "2"), std::string("line 3 ") + Differs},
      {"line 4", line(4, "8192"), std::string("line 4 ") + Differs},
      {"line 5", line(5, "1"), std::string("line 5 ") + Differs},
      {"line 8", line(8, "13.500000"), std::string("line 8 ") + Differs},
      {"line 9", line(9, "0"), std::string("line 9 ") + Differs},
      {"line 10", line(10, "8341"), std::string("line 10 ") + Differs},
      {"line 11", line(11, "7001"), std::string("line 11 ") + Differs},
      {"line 12", line(12, "1"), std::string("line 12 ") + Differs},
      {"line 13", line(13, "8340"), std::string("line 13 ") + Differs},
      {"line 14", line(14, "7000"), std::string("line 14 ") + Differs},
      {"line 15", line(15, "1"), std::string("line 15 ") + Differs},
      {"a bit of PP-00", flip("PP-00", 8 * 4000 + 3), "the file PP-00 no longer holds the number saved"},
      {"a bit of QQ-00", flip("QQ-00", 8 * 8340), "the file QQ-00 no longer holds the number saved"},
      {"the lowest bit of a limb", flip("QQ-00", 8 * 17), "the file QQ-00 no longer holds the number saved"},
      {"no checksums", [&] { unlink("ParamTorvex.sums"); }, "its checksum file \"ParamTorvex.sums\" is missing"},
      {"checksums damaged", flip("ParamTorvex.sums", 30), "\"ParamTorvex.sums\" does not match its own digest"},
      {"checksums cut", [&] { folder.Write("ParamTorvex.sums", folder.Read("ParamTorvex.sums").substr(0, 50)); },
       "\"ParamTorvex.sums\" has no digest line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetGoodParameters();
    DiskInt pp, qq;
    InitDiskInt(pp, "PP", 8344);
    InitDiskInt(qq, "QQ", 8344);
    // Numbers of every limb value, the top one of QQ negative, in files
    // with room for a file start of 1.
    std::vector<double> limbs(8344);
    for (size_t i = 0; i < limbs.size(); i++) limbs[i] = i % 3 == 0 ? 999999999999.0 : double(i * 7919 % 1000000);
    WriteDiskInt(limbs.data(), pp, 8344, 0);
    limbs[8340] = -1;
    WriteDiskInt(limbs.data(), qq, 8344, 0);
    WriteResumeFile(12.5, Good);
    c.edit();
    RunParameters = RunParametersRecord{};
    double previous = 0;
    EXPECT_EXIT((dup2(2, 1), OpenResumeFile(previous)), testing::ExitedWithCode(RefusedStatus), c.message);
  }
  // Unchanged, it is taken.
  double previous = 0;
  SetGoodParameters();
  WriteResumeFile(12.5, Good);
  FILE* f = OpenResumeFile(previous);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
}

}  // namespace
