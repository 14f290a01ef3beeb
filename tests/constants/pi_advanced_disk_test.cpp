// Pi in the advanced disk memory mode: the tiers of sizes, the binary
// splitting on disk against the series' definitions, and runs of the real
// binary (digits of both series, files left behind, resumed runs).
#include "constants/pi_advanced_disk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bignum/bigint.h"
#include "bignum/smallint.h"
#include "constants/pi_basic_disk.h"
#include "constants/series.h"
#include "control/engine_setup.h"
#include "control/run_parameters.h"
#include "disk/disk_file.h"
#include "modular/ntt.h"
#include "support/digits.h"
#include "support/e2e.h"
#include "support/limbs.h"

// The series of this file's sums: its formula, leaf sizes and leaf numbers.
SeriesContext Series;

namespace {

TEST(AdvancedDiskLayout, TiersDoubleUntilTwoAndAHalfStepsReachTheFinalSize) {
  struct Case { int32_t fftSize; double digits; int32_t formula, doublings; };
  for (Case c : {Case{16384, 1e5, 0, 0}, Case{2048, 1e5, 0, 3}, Case{8192, 1e5, 1, 1}, Case{16384, 1e6, 0, 3},
                 Case{1024, 10000, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.fftSize << " " << c.digits << " " << c.formula);
    const BasicDiskLayout basic = ComputeBasicDiskLayout(c.fftSize, c.digits, c.formula);
    const AdvancedDiskLayout l = ComputeAdvancedDiskLayout(c.fftSize, c.digits, c.formula);
    EXPECT_EQ(l.midSizeAlloc, (basic.sizeAlloc + 1) * (1 << c.doublings) - 1);
    EXPECT_EQ(l.stepTerms, basic.stepTerms * (1 << c.doublings));
    EXPECT_GE(2.5 * l.midSizeAlloc, l.bigSizeAlloc);
    if (c.doublings > 0) {
      EXPECT_LT(2.5 * ((l.midSizeAlloc + 1) / 2 - 1), l.bigSizeAlloc);
    }
    EXPECT_EQ(l.steps, l.terms / l.stepTerms);
    EXPECT_EQ(l.leafTerms, basic.stepTerms);
    EXPECT_EQ(l.bigSizeAlloc, basic.bigSizeAlloc);
  }
}

// P, Q, T of (a, b] straight from their definitions.
void Direct(int64_t a, int64_t b, bool chudnovsky, mpz_class& P, mpz_class& Q, mpz_class& T) {
  auto p = [&](int64_t k) -> mpz_class {
    return chudnovsky ? mpz_class(6 * k - 5) * (2 * k - 1) * (6 * k - 1)
                      : mpz_class(4 * k - 3) * (2 * k - 1) * (4 * k - 1);
  };
  auto q = [&](int64_t k) -> mpz_class {
    return (chudnovsky ? mpz_class("10939058860032000") : mpz_class("3073907232")) * k * k * k;
  };
  auto f = [&](int64_t k) -> mpz_class {
    return chudnovsky ? mpz_class(13591409) + mpz_class(545140134) * k : mpz_class(1103) + mpz_class(26390) * k;
  };
  std::vector<mpz_class> prefix{1};  // prefix[k - a] = P(a, k)
  for (int64_t k = a + 1; k <= b; k++) prefix.push_back(prefix.back() * p(k));
  P = prefix.back();
  Q = 1;
  T = 0;
  for (int64_t k = b; k > a; k--) {  // Q = Q(k, b) here
    mpz_class term = f(k) * prefix[size_t(k - a)] * Q;
    if (!chudnovsky || k % 2 == 1)
      T += term;
    else
      T -= term;
    Q *= q(k);
  }
}

mpz_class DiskValue(const DiskInt& x) {
  std::vector<double> limbs(x._N);
  ReadDiskInt(x, limbs.data(), x._N, 0);
  mpz_class v = LimbsValue(limbs.data(), x._N, 1e12);
  mpz_class scale;
  mpz_ui_pow_ui(scale.get_mpz_t(), 10, 12 * x._Offset);
  return v * scale;
}

class SplitOnDisk : public testing::Test {
 protected:
  static constexpr int32_t FFTSize = 1024;  // leaves of 3 k digits, NTT products above 2389 limbs
  void SetUp() override {
    char* cwd = getcwd(nullptr, 0);
    saved_ = cwd;
    free(cwd);
    ASSERT_EQ(chdir(folder_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(saved_.c_str()), 0); }
  TempFolder folder_;
  std::string saved_;
  RunEngineRecord engine;
};

TEST_F(SplitOnDisk, MatchesTheSeriesDefinitions) {
  struct Case { int32_t formula; int64_t a, b; bool needP; };
  // Long enough for NTT merges at the top; ranges starting at an odd term
  // have a negative T for the Chudnovsky series.
  for (Case c : {Case{0, 0, 1800, true}, Case{0, 331, 2100, true}, Case{0, 1001, 2600, false},
                 Case{1, 0, 2500, true}, Case{1, 77, 1900, false}}) {
    SCOPED_TRACE(testing::Message() << "series " << c.formula << " (" << c.a << ", " << c.b << "]");
    Series.Formula = c.formula;
    InitDiskModes(engine, FFTSize);
    const int32_t terms = 4000;
    InitNTT(2 * FFTSize, 3e5, &engine.Disk);
    NewSeriesContext(Series, c.formula, terms);
    const double g = SeriesTermSize(c.formula, terms);
    const int32_t S = int32_t((FFTSize / 3) * std::log(1e12) / g);
    BigInt BP, BT, BQ;
    for (BigInt* x : {&BP, &BT, &BQ}) NewBigInt(*x, FFTSize / 3 + 2 * int32_t(std::log(double(terms))));
    DiskInt dP, dT, dQ, tmp;
    const int32_t mid = 12000;
    InitDiskInt(dP, "dP", mid);
    InitDiskInt(dT, "dT", mid);
    InitDiskInt(dQ, "dQ", mid);
    InitDiskInt(tmp, "dtmp", mid);
    testing::internal::CaptureStdout();
    SplitSeriesDisk(engine.Disk, Series, double(c.a), double(c.b), S, BP, BT, BQ, dP, dT, dQ, tmp, c.needP, 0);
    std::string out = testing::internal::GetCapturedStdout();
    // One dot per half at the top, and no word from the short NTT products.
    EXPECT_EQ(out, "..");
    mpz_class P, Q, T;
    Direct(c.a, c.b, c.formula == 0, P, Q, T);
    EXPECT_EQ(DiskValue(dQ), Q);
    EXPECT_EQ(DiskValue(dT), T);
    if (c.needP) {
      EXPECT_EQ(DiskValue(dP), P);
    }
    EXPECT_GT(dQ._N, 7 * FFTSize / 3);  // the top merges went through the NTT
    for (DiskInt* x : {&dP, &dT, &dQ, &tmp}) DeleteDiskInt(*x);
    for (const auto& entry : std::filesystem::directory_iterator("."))
      ADD_FAILURE() << "left behind: " << entry.path().filename().string();
  }
}

// Menu, mode 2, digits, FFT size in k, text output, then the threshold.
std::string Answers(int series, long digits, int fftK, const std::string& threshold) {
  return std::to_string(series) + "\n2\n" + std::to_string(digits) + "\n" + std::to_string(fftK) + "\n0\n" + threshold +
         "\n";
}

std::vector<std::string> FilesIn(const TempFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

long StageOf(const TempFolder& folder) {
  std::istringstream lines(folder.Read("ParamTorvex"));
  std::string line;
  for (int i = 0; i < 9; i++) std::getline(lines, line);
  return std::stol(line);
}

TEST(PiAdvancedDisk, DigitsOfBothSeriesAndNothingLeftBehind) {
  struct Case { int series; long digits; int fftK; };
  // 2 k: many NTT merges on short transforms; 16 k for 110000 digits and 2 k
  // for 20000 Ramanujan digits: steps of an odd number of terms, whose T
  // alternate in sign; 10^6 digits once.
  for (Case c : {Case{0, 100000, 2}, Case{1, 100000, 8}, Case{0, 110000, 16}, Case{1, 20000, 2},
                 Case{0, 1000000, 16}}) {
    SCOPED_TRACE(testing::Message() << "series " << c.series << ", " << c.digits << " digits, " << c.fftK << " k");
    TempFolder folder;
    RunResult run = RunTorvex(folder, Answers(c.series, c.digits, c.fftK, "0"), 240);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("The computation seems OK\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("BigSizeAlloc="), std::string::npos);
    EXPECT_NE(run.output.find("Final huge multiplication time : "), std::string::npos);
    EXPECT_EQ(DigitsOfResultFile(folder.Read("pi.txt")), ReferencePiDigits(c.digits));
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"pi.txt"});
  }
}

// The compressed result stores every limb, the guard limbs below the digit
// count included: how far its digits agree with pi past that count is the
// precision the computation kept to spare. Small FFT sizes make long products
// on short transforms, with many digits per transform element, whose
// truncation once took the guard digits and more.
TEST(PiAdvancedDisk, CompressedResultKeepsItsGuardDigits) {
  struct Case { int series; long digits; int fftK; };
  for (Case c : {Case{0, 100000, 1}, Case{0, 300000, 2}, Case{1, 180000, 1}}) {
    SCOPED_TRACE(testing::Message() << "series " << c.series << ", " << c.digits << " digits, " << c.fftK << " k");
    TempFolder folder;
    const std::string input = std::to_string(c.series) + "\n2\n" + std::to_string(c.digits) + "\n" +
                              std::to_string(c.fftK) + "\n1\n0\n";
    RunResult run = RunTorvex(folder, input, 240);
    ASSERT_EQ(run.status, 0) << run.output;
    // Little-endian integers of nine digits each, in digit order.
    const std::string data = folder.Read("Pi-00");
    std::string stored;
    for (size_t i = 0; i + 4 <= data.size(); i += 4) {
      uint32_t v = 0;
      for (int j = 3; j >= 0; j--) v = v * 256 + uint8_t(data[i + j]);
      char group[10];
      std::snprintf(group, sizeof group, "%09u", unsigned(v));
      stored += group;
    }
    ASSERT_GT(stored.size(), size_t(c.digits) + 90);
    const std::string reference = ReferencePiDigits(int64_t(stored.size()));
    size_t agree = 0;
    while (agree < stored.size() && stored[agree] == reference[agree]) agree++;
    EXPECT_GE(long(agree), c.digits + 50);
  }
}

TEST(PiAdvancedDisk, ResumesAtEveryStageAcrossRuns) {
  TempFolder folder;
  std::string input = Answers(0, 100000, 2, "0.0000001");
  std::vector<long> stages;
  for (int i = 0; i < 20; i++) {
    RunResult run = RunTorvex(folder, input);
    ASSERT_EQ(run.status, 0) << run.output;
    if (!folder.Exists("ParamTorvex")) break;
    EXPECT_NE(run.output.find("Do not forget to continue your computation in a next run !\n"), std::string::npos);
    stages.push_back(StageOf(folder));
    // Between runs only the carried numbers and the resume file are on disk.
    std::vector<std::string> files = FilesIn(folder);
    for (const std::string& name : files)
      EXPECT_TRUE(name == "ParamTorvex" || name == "ParamTorvex.sums" || name == "pi.txt" || name == "PP-00" ||
                  name == "QQ-00")
          << name;
    input = "0.0000001\n";
  }
  ASSERT_FALSE(folder.Exists("ParamTorvex"));
  ASSERT_GE(stages.size(), 4u);
  for (size_t i = 0; i < stages.size(); i++) EXPECT_EQ(stages[i], stages[0] - long(i));
  EXPECT_EQ(stages.back(), -3);
  EXPECT_EQ(DigitsOfResultFile(folder.Read("pi.txt")), ReferencePiDigits(100000));
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"pi.txt"});
}

TEST(PiAdvancedDisk, ThresholdMinusOneStopsAfterTheSeries) {
  TempFolder folder;
  RunResult first = RunTorvex(folder, Answers(1, 50000, 2, "-1"));
  ASSERT_EQ(first.status, 0) << first.output;
  ASSERT_TRUE(folder.Exists("ParamTorvex"));
  EXPECT_EQ(StageOf(folder), -1);
  RunResult second = RunTorvex(folder, "0\n");
  EXPECT_EQ(second.output.find("Computing series"), std::string::npos) << second.output;
  EXPECT_NE(second.output.find("Division time : "), std::string::npos);
  EXPECT_NE(second.output.find("The computation seems OK\n"), std::string::npos) << second.output;
  EXPECT_EQ(DigitsOfResultFile(folder.Read("pi.txt")), ReferencePiDigits(50000));
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"pi.txt"});
}

// sqrt(2) in the advanced mode: the run driver sets up the NTT engine, so
// the large products of the Newton iteration and of the check go by NTT.
TEST(PiAdvancedDisk, Sqrt2ProductsByNTT) {
  TempFolder folder;
  RunResult run = RunTorvex(folder, "2\n2\n300000\n2\n0\n", 240);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("The computation is OK\n"), std::string::npos) << run.output;
  EXPECT_EQ(DigitsOfResultFile(folder.Read("sqrt2.txt")), ReferenceSqrt2Digits(300000));
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"sqrt2.txt"});
}

}  // namespace
