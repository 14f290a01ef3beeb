// The series constants in the disk modes: digits against MPFR in the basic
// and advanced modes, the check's second computation on disk catching an
// injected error, and a computation stopped at every step and resumed from
// the state each stop hands over.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "constants/classical_constants.h"
#include "constants/hypergeometric.h"
#include "control/engine_setup.h"
#include "disk/disk_file.h"
#include "modular/ntt.h"
#include "support/digits.h"
#include "support/work_folder.h"

namespace {
constexpr int32_t FftSize = 1024;  // steps of some 4000 digits: many of them

// The first count digits of a fraction on disk.
std::string DigitsOf(const DiskInt& fraction, double count) {
  std::vector<double> limbs(size_t(fraction._N));
  ReadDiskInt(fraction, limbs.data(), fraction._N, 0);
  std::string digits;
  char limb[16];
  for (int32_t i = fraction._N - 1; i >= 0 && digits.size() < size_t(count); i--) {
    std::snprintf(limb, sizeof limb, "%012.0f", limbs[size_t(i)]);
    digits += limb;
  }
  return digits.substr(0, size_t(count));
}

ConstantChoice Choice(const char* name) {
  ConstantChoice c;
  EXPECT_TRUE(ParseClassicalConstant(name, c)) << name;
  return c;
}

void ExpectEmptyFolder() {
  for (const auto& entry : std::filesystem::directory_iterator("."))
    ADD_FAILURE() << "left behind: " << entry.path().filename().string();
}

class SeriesConstantOnDisk : public WorkFolderTest {
 protected:
  // The engines of a disk run in memory mode 1 or 2.
  void InitMode(int32_t mode, double digits) {
    InitDiskModes(engine, FftSize);
    if (mode == 2) InitNTT(2 * FftSize, digits, &engine.Disk);
  }
  RunEngineRecord engine;
};
}  // namespace

// A count that is a multiple neither of the limb nor of the digit groups;
// a wrong limb high, in the middle or at the end of the digits is caught by
// the second computation.
// (e's product with its inverse falls below 1 at 10^4 digits, above it at
// 20003.)
TEST_F(SeriesConstantOnDisk, DigitsEqualMpfrAndTheCheckCatchesAnInjectedError) {
  const std::pair<const char*, double> cases[] = {{"e", 2}, {"zeta3", 1}, {"catalan", 0}, {"ln2", 0}};
  for (double digits : {10000.0, 20003.0})
  for (int32_t mode : {1, 2})
    for (const auto& [name, integralPart] : cases) {
      SCOPED_TRACE(std::string(name) + " mode " + std::to_string(mode) + " digits " + std::to_string(int(digits)));
      InitMode(mode, digits);
      const ConstantChoice choice = Choice(name);
      SeriesDiskRun run;
      run.fftSize = FftSize;
      run.digitCount = digits;
      DiskInt result;
      double integral = -1;
      testing::internal::CaptureStdout();
      ASSERT_EQ(ComputeSeriesConstantOnDisk(engine.Disk, choice, run, result, integral), 1);
      EXPECT_EQ(integral, integralPart);
      EXPECT_EQ(DigitsOf(result, digits), ReferenceDigits(name, int64_t(digits)));
      EXPECT_EQ(CheckSeriesConstantOnDisk(engine.Disk, choice, FftSize, digits, result, integral), 0);
      for (int32_t fromTop : {1, result._N / 2, int32_t(digits / 12) - 1}) {
        SCOPED_TRACE("limb " + std::to_string(fromTop));
        const int32_t at = result._N - fromTop;
        double kept = 0;
        ReadDiskInt(result, &kept, 1, at);
        const double changed = kept == 0 ? 1 : kept - 1;
        WriteDiskInt(&changed, result, 1, at);
        const double wrong = CheckSeriesConstantOnDisk(engine.Disk, choice, FftSize, digits, result, integral);
        EXPECT_GE(wrong, digits - 12.0 * fromTop) << "wrong " << wrong;
        EXPECT_GT(wrong, 0);
        WriteDiskInt(&kept, result, 1, at);
      }
      testing::internal::GetCapturedStdout();
      result._Alloc = ConstantPrecisionLimbs(digits) + 4;
      DeleteDiskInt(result);
      ExpectEmptyFolder();
    }
}

// A threshold passed at once stops the run after every step; each later
// run goes on from the state the stop handed over. A threshold of -1 stops
// after the last step, and the run after it only divides.
TEST_F(SeriesConstantOnDisk, StopsAfterEachStepAndResumesToTheSameDigits) {
  const double digits = 30011;
  for (int32_t mode : {1, 2})
    for (const char* name : {"e", "zeta3", "catalan", "ln2"})
      for (double threshold : {1e-9, -1.0}) {
        SCOPED_TRACE(std::string(name) + " mode " + std::to_string(mode) + " threshold " + std::to_string(threshold));
        InitMode(mode, digits);
        const ConstantChoice choice = Choice(name);
        const int32_t highest = HighestStageOnDisk(choice, FftSize, digits);
        ASSERT_GT(highest, 3);
        std::vector<DiskPiState> saved;
        SeriesDiskRun run;
        run.fftSize = FftSize;
        run.digitCount = digits;
        run.threshold = threshold;
        run.save = [&saved](double, const DiskPiState& state) { saved.push_back(state); };
        DiskInt result;
        double integral = 0;
        testing::internal::CaptureStdout();
        int runs = 0;
        while (ComputeSeriesConstantOnDisk(engine.Disk, choice, run, result, integral) == 0) {
          ASSERT_LT(++runs, highest + 3);
          run.resume = &saved.back();
          run.threshold = threshold == -1 ? 0 : threshold;
          // Only the carried numbers stay between the runs: PP and QQ, and
          // ln2's sum of the series done once there is one.
          DiskInt sum;
          const bool carriesSum = CarriedSumOnDisk(choice, FftSize, digits, saved.back().Stage, sum);
          for (const auto& entry : std::filesystem::directory_iterator(".")) {
            const std::string file = entry.path().filename().string();
            EXPECT_TRUE(file.rfind("PP-", 0) == 0 || file.rfind("QQ-", 0) == 0 || (carriesSum && file == "SS-00"))
                << file;
          }
        }
        testing::internal::GetCapturedStdout();
        if (threshold == -1) {
          ASSERT_EQ(saved.size(), 1u);
          EXPECT_EQ(saved[0].Stage, StageSeriesDone);
        } else {
          // A stop after any step that took a millisecond (the clock's
          // resolution): the stages saved go down, each the next step to run.
          ASSERT_FALSE(saved.empty());
          for (size_t i = 0; i < saved.size(); i++) {
            EXPECT_GE(saved[i].Stage, StageSeriesDone);
            EXPECT_LE(saved[i].Stage, i == 0 ? highest : saved[i - 1].Stage - 1);
          }
        }
        EXPECT_EQ(DigitsOf(result, digits), ReferenceDigits(name, int64_t(digits)));
        result._Alloc = ConstantPrecisionLimbs(digits) + 4;
        DeleteDiskInt(result);
        ExpectEmptyFolder();
      }
}
