// Fatal conditions and checks the program cannot be driven into from its
// dialogue: each gives its message and a non-zero exit status (or the right
// verdict), tested on the component.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bignum/bigint_multiply.h"
#include "constants/pi_advanced_disk.h"
#include "constants/pi_basic_disk.h"
#include "constants/pi_memory.h"
#include "disk/disk_file.h"
#include "constants/series.h"
#include "control/engine_setup.h"
#include "control/run_parameters.h"
#include "fft/fft.h"
#include "modular/crt.h"
#include "modular/modular_arithmetic.h"
#include "modular/modular_test_util.h"
#include "modular/ntt.h"
#include "results/verify.h"
#include "runtime/threads.h"
#include "support/digits.h"
#include "support/e2e.h"
#include "support/fatal.h"
#include "support/limbs.h"
#include "support/sanitizers.h"
#include "support/work_folder.h"

namespace {

TEST(Checks, Upper2PowerAboveItsLimit) {
  struct Case {
    int64_t n, limit;
    const char* message;
  };
  const Case cases[] = {
      {600, 512, "Error in Upper2Power , N=600 is too big\n"},
      {(int64_t(1) << 30) + 1, int64_t(1) << 30, "Error in Upper2Power , N=1073741825 is too big\n"},
      // A factor longer than any 32-bit transform: no wrap-around to a small size.
      {int64_t(1) << 40, int64_t(1) << 31, "Error in Upper2Power , N=1099511627776 is too big\n"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    EXPECT_EXIT(
        {
          PrepareFatalChild(folder);
          Upper2Power(c.n, c.limit);
        },
        testing::ExitedWithCode(FatalExitStatus), c.message)
        << c.n;
    EXPECT_NE(folder.Read("Torvex.log").find(c.message), std::string::npos) << c.n;
  }
}

// Residues handed to the CRT that no product gives (each a multiple of its
// prime, far beyond it): the reconstruction is beyond M and must not pass.
TEST(Checks, CRTOfResiduesBeyondItsRange) {
  InitTestNTT(1 << 21, 1e8);
  struct Case {
    double factor;        // y_i = factor * p_i
    const char* console;  // warnings, then the error (a pattern: "." is any character)
    const char* error;
  };
  const Case cases[] = {
      {2, "WARNING in CRT : m is big\nWARNING IN CRT, m=5.00000>0.5 !\n\nERROR IN CRT, m>1\n", "ERROR IN CRT, m>1"},
      {1e4, "WARNING in CRT : m is big\nWARNING IN CRT, m=49995.00187>0.5 !\n\nERROR IN CRT, m>1\n",
       "ERROR IN CRT, m>1"},
      {1e7, "WARNING in CRT : m is big\n\nERROR IN CRT, Result->_N>CRTP._N\n", "ERROR IN CRT, Result->_N>CRTP._N"},
  };
  for (const Case& c : cases) {
    InitCRTP(TestWork, 5);
    std::vector<double> y(TestWork.NCRT);
    for (int32_t i = 0; i < TestWork.NCRT; i++) y[i] = c.factor * TestTables().SpecialPrimes.p[i];
    TempFolder folder;
    EXPECT_EXIT(
        {
          PrepareFatalChild(folder);
          CRT(TestWork, y.data(), TestWork.CRTP.CRTResult);
        },
        testing::ExitedWithCode(FatalExitStatus), c.console)
        << c.factor;
    const std::string log = folder.Read("Torvex.log");
    EXPECT_NE(log.find(std::string("=             ERROR              =\n")), std::string::npos);
    EXPECT_NE(log.find(std::string("\n") + c.error + "\nNCRT=5\nalpha[0]="), std::string::npos) << log;
    FreeCRTP(TestWork);
  }
}

// A result limb that is not a number at a checked place is wrong.
TEST(Checks, VerifyPiRefusesALimbThatIsNotANumber) {
  const std::string digits = ReferencePiDigits(24012);
  std::vector<double> limbs(2001);
  for (int k = 0; k < 2001; k++) limbs[2000 - k] = std::stod(digits.substr(12 * k, 12));
  BigInt pi;
  pi._N = pi._Alloc = 2001;
  pi._Digits = limbs.data();
  EXPECT_EQ(VerifyPi(24012, &pi, nullptr), 1);
  for (double bad : std::vector<double>{std::nan(""), INFINITY, limbs[1] + 1}) {
    std::vector<double> broken = limbs;
    broken[1] = bad;  // limb number 2000 from the top: digits 23989 to 24000
    pi._Digits = broken.data();
    EXPECT_EQ(VerifyPi(24012, &pi, nullptr), 0) << bad;
  }
}


// Faults put into products (a wrong limb in a result, as a fault of the
// transform would leave): each is found by the check of its place, made
// again once, and fatal when it comes back; a stage that goes wrong turns
// the verdict.
int FaultsLeft = 0;     // faults still to put in
int64_t FaultAt = -1;   // the first product (counted from 0) that receives them; -1 every one
int64_t Products = 0;   // products seen
void PutFault(double* limbs, int32_t n) {
  const int64_t k = Products++;
  if (FaultsLeft == 0 || k < FaultAt) return;
  FaultsLeft--;
  limbs[n / 2] += 1;
}
FFTWorkspace& Faults(FFTWorkspace& w, int count, int64_t at = -1) {
  FaultsLeft = count;
  FaultAt = at;
  Products = 0;
  w.ProductFault = PutFault;
  return w;
}

TEST(Checks, FaultsInProductsAndSeriesSteps) {
  RunEngineRecord engine;
  InitStandardMode(engine, 4096);
  FFTWorkspace& w = engine.FFT.Work;
  std::mt19937_64 rng(3);
  const std::vector<double> la = RandomLimbs(rng, 500, BigIntBase), lb = RandomLimbs(rng, 700, BigIntBase);
  const mpz_class exact = LimbsValue(la.data(), 500, BigIntBase) * LimbsValue(lb.data(), 700, BigIntBase);
  struct Case {
    const char* what;
    int faults;
    bool inPlace;
    const char* fatal;  // the message, or null when the product comes out right
  };
  const Case cases[] = {
      {"one fault: made again", 1, false, nullptr},
      {"the fault again", 2, false, "ERROR, the product of 500 by 700 limbs in MulBigInt failed its residue check twice"},
      {"into a factor: cannot be made again", 1, true,
       "ERROR, the product of 500 by 700 limbs in MulBigInt failed its residue check\n"},
  };
  for (const Case& c : cases) {
    BigInt a = MakeBigInt(la, 1300), b = MakeBigInt(lb, 700), r = MakeBigInt({}, 1300);
    BigInt& out = c.inPlace ? a : r;
    if (c.fatal != nullptr) {
#ifndef TORVEX_TSAN_BUILD
      // Under the thread sanitizer a death-test child whose product started
      // the OpenMP runtime ends in the runtime's exit handler, not with the status.
      EXPECT_FATAL(MulBigInt(Faults(w, c.faults), a, b, out), c.fatal);
#endif
      continue;
    }
    MulBigInt(Faults(w, c.faults), a, b, out);
    w.ProductFault = nullptr;
    EXPECT_TRUE(Value(out) == exact) << c.what;
  }

  // A series step: its merges are not checked one by one, the step is.
  SeriesContext series;
  NewSeriesContext(series, 0, 100000);
  BigInt P = MakeBigInt({}, 1300), T = MakeBigInt({}, 1300), Q = MakeBigInt({}, 1300);
  SplitSeriesBig(w, series, 1000, 1200, P, T, Q, true);
  const mpz_class t = Value(T);
  CheckedSplitSeriesBig(Faults(w, 1), series, 1000, 1200, P, T, Q, true);
  w.ProductFault = nullptr;
  EXPECT_TRUE(Value(T) == t);
#ifndef TORVEX_TSAN_BUILD
  EXPECT_FATAL(CheckedSplitSeriesBig(Faults(w, -1), series, 1000, 1200, P, T, Q, true),
               "ERROR, the series numbers of the terms 1001 to 1200 failed their check twice");
#endif
}

// Pi in memory with a wrong limb in the result of a stage after the series,
// past the products' checks: the check of that stage turns the verdict (a
// wrong S Q would still give a quotient that checks against it).
// The quotient's lowest limbs lie within its error bound (and the guard
// digits); from the third limb up every one counts.
const char* FaultStage = nullptr;
int32_t FaultLimb = 0;  // from the bottom; negative: from the top
void PutStageFaultAt(const char* stage, double* limbs, int32_t n) {
  if (FaultStage == nullptr || std::strcmp(stage, FaultStage) != 0) return;
  const int32_t at = FaultLimb >= 0 ? FaultLimb : n + FaultLimb;
  limbs[at] = limbs[at] == 0.0 ? 1.0 : limbs[at] - 1.0;
}

TEST(Checks, FaultsInTheStagesAfterTheSeriesTurnTheVerdict) {
  RunEngineRecord engine;
  InitStandardMode(engine, 4096);
  struct Case {
    const char* stage;
    int32_t limb;
    const char* failed;
  };
  const Case cases[] = {
      {"sum", 7, "the sum S Q of the series"},
      {"sum", -1, "the sum S Q of the series"},
      {"quotient", 3, "the quotient (q S Q = Q)"},
      {"quotient", 1200, "the quotient (q S Q = Q)"},
      {"quotient", -1, "the quotient (q S Q = Q)"},
      // Inside the division, which proves q from its own steps: a wrong
      // top limb of the reciprocal (lower ones the passes correct), a wrong
      // limb of q after a pass.
      {"reciprocal", -1, "the quotient (q S Q = Q)"},
      {"quotient step", 3, "the quotient (q S Q = Q)"},
      {"quotient step", 1200, "the quotient (q S Q = Q)"},
      {"quotient step", -1, "the quotient (q S Q = Q)"},
      {"inverse square root", 5, "the inverse square root (c y^2 = 1)"},
      {"inverse square root", 1200, "the inverse square root (c y^2 = 1)"},
      {"inverse square root", -2, "the inverse square root (c y^2 = 1)"},
  };
  for (const Case& c : cases) {
    for (int32_t formula : {0, 1}) {
      BigInt result;
      CheckReport checks;
      checks.StageFault = PutStageFaultAt;
      FaultStage = c.stage;
      FaultLimb = c.limb;
      ComputePiInMemory(engine.FFT.Work, 4096, 30000, formula, result, &checks);
      EXPECT_EQ(checks.failed, 1) << c.stage << " " << c.limb;
      EXPECT_STREQ(checks.first, c.failed);
      std::free(result._Block);
    }
  }
  FaultStage = nullptr;
}

// The same for the quotient when the transforms hold the whole result:
// the divisor's copy then lies in a series step's block as it is, which a
// shorter transform grows to the divisor's length.
TEST(Checks, FaultsInTheQuotientTurnTheVerdictWithLongTransforms) {
  RunEngineRecord engine;
  InitStandardMode(engine, 8192);
  for (int32_t limb : {0, 3, -1}) {  // 0: no fault
    for (int32_t formula : {0, 1}) {
      BigInt result;
      CheckReport checks;
      checks.StageFault = PutStageFaultAt;
      FaultStage = limb == 0 ? nullptr : "quotient";
      FaultLimb = limb;
      ComputePiInMemory(engine.FFT.Work, 8192, 30000, formula, result, &checks);
      EXPECT_EQ(checks.failed, limb == 0 ? 0 : 1) << limb;
      if (limb != 0) {
        EXPECT_STREQ(checks.first, "the quotient (q S Q = Q)");
      }
      std::free(result._Block);
    }
  }
  FaultStage = nullptr;
}

// The products counted when the division has its reciprocal.
int64_t ProductsBeforeTheDivision = 0;
void CountToTheDivision(const char* stage, double*, int32_t) {
  if (std::strcmp(stage, "reciprocal") == 0) ProductsBeforeTheDivision = Products;
}

// Pi in memory with wrong limbs in its truncated products (the merges of
// the series steps, the quotient, the Newton steps, the final product):
// each is found by its windowed residue and made again, to the same digits;
// one that comes back is fatal, never a silent continue.
TEST(Checks, FaultsInTruncatedProductsAreFoundWhereTheyHappen) {
  // One thread: the products counted are then those of the one workspace
  // whatever the scheduler does with the series' tasks.
  const int32_t threads = ThreadCount();
  SetThreadCount(1);
  RunEngineRecord engine;
  InitStandardMode(engine, 4096);
  FFTWorkspace& w = engine.FFT.Work;
  BigInt result;
  CheckReport clean;
  clean.StageFault = CountToTheDivision;
  ComputePiInMemory(Faults(w, 0), 4096, 30000, 0, result, &clean);
  const int64_t products = Products;
  // The division's products after its reciprocal: y B and y A (in place,
  // so a wrong one is fatal at once), then those of its first pass.
  const int64_t division = ProductsBeforeTheDivision;
  const std::vector<double> right(result._Digits, result._Digits + result._N);
  std::free(result._Block);
  EXPECT_EQ(clean.failed, 0);
  struct Case {
    const char* what;
    int64_t at;  // the product counted from the first after the series steps, or from the last
    int faults;
    const char* fatal;
  };
  // Counted from the end: the final product, the correction and the square
  // of the last Newton step (which the check of the root makes over by
  // residues); the first products follow the series steps' merges.
  const Case cases[] = {
      {"the first product of the series", 0, 1, nullptr},
      {"the first pass of the division", division + 2, 1, nullptr},
      {"the last square of the inverse square root", products - 3, 1, nullptr},
      {"the last correction of the inverse square root", products - 2, 1, nullptr},
      {"the final product", products - 1, 1, nullptr},
      {"the final product twice", products - 1, 2,
       "ERROR, the product of 2509 by 2509 limbs in TopMulBigInt failed its residue check twice"},
  };
  for (const Case& c : cases) {
    if (c.fatal != nullptr) {
#ifndef TORVEX_TSAN_BUILD
      EXPECT_FATAL(ComputePiInMemory(Faults(w, c.faults, c.at), 4096, 30000, 0, result, nullptr), c.fatal);
#endif
      continue;
    }
    CheckReport checks;
    ComputePiInMemory(Faults(w, c.faults, c.at), 4096, 30000, 0, result, &checks);
    w.ProductFault = nullptr;
    EXPECT_EQ(FaultsLeft, 0) << c.what;
    EXPECT_EQ(checks.failed, 0) << c.what;
    // A product made again in another shape may differ in its last limbs,
    // which the guard digits take up.
    ASSERT_EQ(result._N, int32_t(right.size())) << c.what;
    EXPECT_TRUE(std::equal(right.begin() + 4, right.end(), result._Digits + 4)) << c.what;
    std::free(result._Block);
  }
  SetThreadCount(threads);
}

// The disk modes: a limb changed on disk where a check of a stage reads it
// back (the quotient just after the division, which its steps prove; the
// quotient resting between the division and the final product,
// while the inverse square root runs; the inverse square root just after
// its last Newton step, which proves it, or after its product by the
// constant, against the residue that the proof or the check read) turns
// the verdict, as every run of the binary reports it.
const char* SpoilStage = nullptr;
const char* SpoilFile = nullptr;
void SpoilFileAtStage(const char* stage, double*, int32_t) {
  if (SpoilStage == nullptr || std::strcmp(stage, SpoilStage) != 0) return;
  std::FILE* f = std::fopen(SpoilFile, "r+b");
  ASSERT_NE(f, nullptr);
  unsigned char byte = 0;
  ASSERT_EQ(std::fseek(f, 8 * 1000 + 3, SEEK_SET), 0);
  ASSERT_EQ(std::fread(&byte, 1, 1, f), 1u);
  byte ^= 0x10;
  ASSERT_EQ(std::fseek(f, 8 * 1000 + 3, SEEK_SET), 0);
  ASSERT_EQ(std::fwrite(&byte, 1, 1, f), 1u);
  std::fclose(f);
}

int DiskFaults = 0;  // faults still to put in; -1 every product
int64_t DiskFaultFrom = 0;  // the first checked product (counted from 0) that receives them
int64_t DiskProducts = 0;   // checked products seen

class DiskChecks : public WorkFolderTest {
 protected:
  // Pi to 30000 digits in the basic mode on 4 k: the result's limbs.
  std::vector<double> BasicPi(CheckReport* checks) {
    DiskPiRun run;
    run.FftSize = 4096;
    run.DigitCount = 30000;
    run.Checks = checks;
    DiskProducts = 0;
    DiskInt result;
    ComputePiBasicDisk(engine.Disk, run, result);
    std::vector<double> limbs(size_t(result._N));
    ReadDiskInt(result, limbs.data(), result._N, 0);
    DeleteDiskInt(result);
    return limbs;
  }
  RunEngineRecord engine;
};

TEST_F(DiskChecks, ANumberSpoiledOnDiskTurnsTheVerdict) {
  struct Case {
    const char* stage;
    const char* file;
    const char* failed;
  };
  const Case cases[] = {
      {"sum terms", "AA-00", "the sum S Q of the series"},
      {"sum terms", "QQ-00", "the quotient (q S Q = Q)"},  // the dividend, after the sum read it
      {"sum", "PP-00", "the sum S Q of the series"},
      {"quotient", "QQ-00", "the quotient (q S Q = Q)"},
      {"at rest", "QQ-00", "the quotient at rest on disk (QQ)"},
      {"inverse square root", "PP-00", "the inverse square root times its constant"},
      {"scaled", "PP-00", "the inverse square root times its constant"},
  };
  for (const Case& c : cases) {
    for (int32_t mode : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.stage << ", mode " << mode);
      InitDiskModes(engine, 4096);
      if (mode == 2) InitNTT(2 * 4096, 30000, &engine.Disk);
      CheckReport checks;
      checks.StageFault = SpoilFileAtStage;
      SpoilStage = c.stage;
      SpoilFile = c.file;
      DiskPiRun run;
      run.FftSize = 4096;
      run.DigitCount = 30000;
      run.Checks = &checks;
      DiskInt result;
      testing::internal::CaptureStdout();
      if (mode == 1)
        ComputePiBasicDisk(engine.Disk, run, result);
      else
        ComputePiAdvancedDisk(engine.Disk, run, result);
      testing::internal::GetCapturedStdout();
      DeleteDiskInt(result);
      EXPECT_EQ(checks.failed, 1);
      EXPECT_STREQ(checks.first, c.failed);
    }
  }
  SpoilStage = nullptr;
}

// A wrong limb in a merge of the basic mode's series (a product by a disk
// factor, checked by its windowed residue): made again once with the next
// transform length, to the right digits; one that comes back is fatal.
void SpoilDiskProduct(double* limbs, int32_t n) {
  if (DiskProducts++ < DiskFaultFrom || DiskFaults == 0) return;
  if (DiskFaults > 0) DiskFaults--;
  limbs[n / 2] += 1.0;
}

TEST_F(DiskChecks, AWrongMergeOfTheSeriesIsMadeAgainOrFatal) {
  InitDiskModes(engine, 4096);
  auto compute = [&](CheckReport* checks) { return BasicPi(checks); };
  testing::internal::CaptureStdout();
  CheckReport clean, checks;
  const std::vector<double> right = compute(&clean);
  engine.Disk.ProductFault = SpoilDiskProduct;
  DiskFaults = 1;
  const std::vector<double> again = compute(&checks);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(DiskFaults, 0);
  EXPECT_EQ(checks.failed, 0);
  EXPECT_NE(out.find("in MulBigByDiskInt failed its residue check: made again"), std::string::npos);
  ASSERT_EQ(again.size(), right.size());
  // The product made again in another shape may differ in its last limbs,
  // which the guard digits take up.
  EXPECT_TRUE(std::equal(right.begin() + 4, right.end(), again.begin() + 4));
#ifndef TORVEX_TSAN_BUILD
  DiskFaults = -1;
  EXPECT_FATAL(compute(nullptr), "in MulBigByDiskInt failed its residue check twice");
#endif
  DiskFaults = 0;
}

// The basic mode's final product (pieces of PP held in turn, QQ streamed
// past each) is checked by the windowed residues of its passes: a wrong
// limb is made again in pieces of half the length, to the right digits;
// one that comes back is fatal.
TEST_F(DiskChecks, AWrongFinalProductOfTheBasicModeIsMadeAgainOrFatal) {
  InitDiskModes(engine, 4096);
  auto compute = [&](CheckReport* checks) { return BasicPi(checks); };
  testing::internal::CaptureStdout();
  engine.Disk.ProductFault = SpoilDiskProduct;
  CheckReport clean, checks;
  const std::vector<double> right = compute(&clean);
  DiskFaultFrom = DiskProducts - 1;  // the last one checked
  DiskFaults = 1;
  const std::vector<double> again = compute(&checks);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(DiskFaults, 0);
  EXPECT_EQ(clean.failed, 0);
  EXPECT_EQ(checks.failed, 0);
  EXPECT_NE(out.find("WARNING, the final product (the product of"), std::string::npos);
  EXPECT_NE(out.find("limbs in MulDiskInt) failed its residue check: made again"), std::string::npos);
  ASSERT_EQ(again.size(), right.size());
  EXPECT_TRUE(std::equal(right.begin() + 4, right.end(), again.begin() + 4));
#ifndef TORVEX_TSAN_BUILD
  DiskFaults = 2;
  EXPECT_FATAL(compute(nullptr), "ERROR, the final product \\(the product of [0-9]+ by [0-9]+ limbs in MulDiskInt\\) "
                                 "failed its residue check twice");
#endif
  DiskFaults = 0;
  DiskFaultFrom = 0;
  engine.Disk.ProductFault = nullptr;
}

// A misread inside a disk product, the file itself intact (a transient
// fault of the disk or of the bus): the read numbered Read (negative: from
// the end) of the number named Name among the reads between the stage marks
// From and To (null: the run's start or end), one limb in the middle of
// what it read changed. Every product that reads a disk number ties its
// read to the residue that number was written or last checked with: one
// that can be made again is, to the right digits; in the division, whose
// steps then prove nothing, the check by q S Q decides.
struct WindowedMisread {
  const char* Name = nullptr;
  const char* From = nullptr;
  const char* To = nullptr;
  int32_t Read = 0;
} Window;
bool InWindow = false;
int32_t WindowReads = 0;
void MarkWindow(const char* stage, double*, int32_t) {
  if (Window.From != nullptr && std::strcmp(stage, Window.From) == 0) InWindow = true;
  if (Window.To != nullptr && std::strcmp(stage, Window.To) == 0) InWindow = false;
}
void MisreadInWindow(const DiskInt& x, double* limbs, int32_t n) {
  if (!InWindow || std::strcmp(x._Name, Window.Name) != 0 || WindowReads++ != Window.Read) return;
  double& limb = limbs[n / 2];
  limb = limb == 0.0 ? 1.0 : limb - 1.0;
}

TEST_F(DiskChecks, AMisreadInsideADiskProductIsMadeAgainOrTurnsTheVerdict) {
  struct Case {
    int32_t mode;  // 1 basic, 2 advanced
    const char* what;
    WindowedMisread misread;
    const char* failed;  // the check that fails, or null: made again to the right digits
    const char* fatal;   // or the fatal error (a pattern) of a product that cannot be made again
  };
  const char* const ntt = " \\(the product of [0-9]+ by [0-9]+ limbs in MulDiskIntByNTT\\) failed its residue check";
  const std::string mergeT = std::string("ERROR, the merge P T of the series") + ntt,
                    mergeQ = std::string("ERROR, the merge Q T of the series") + ntt,
                    final = std::string("ERROR, the final product") + ntt;
  const Case cases[] = {
      {1, "a merge of the series reads T", {"PP", nullptr, "sum terms", 0}, nullptr, nullptr},
      {1, "a merge of the series reads Q", {"QQ", nullptr, "sum terms", 0}, nullptr, nullptr},
      {1, "the division's last pass reads q", {"QQ", "sum", "quotient", -1}, "the quotient (q S Q = Q)", nullptr},
      {1, "the division's last pass that multiplies e reads it", {"DD", "sum", "quotient", -1},
       "the quotient (q S Q = Q)", nullptr},
      {1, "the root's last correction reads e", {"AA", "at rest", "inverse square root", -1}, nullptr, nullptr},
      {1, "the root's last correction reads y", {"PP", "at rest", "inverse square root", -1}, nullptr, nullptr},
      {1, "the final product reads the root", {"PP", "scaled", nullptr, 0}, nullptr, nullptr},
      {1, "the final product reads q", {"QQ", "scaled", nullptr, 0}, nullptr, nullptr},
      {2, "the root's last correction reads e", {"AA", "at rest", "inverse square root", -1}, nullptr, nullptr},
      {2, "the root's last correction reads y", {"PP", "at rest", "inverse square root", -1}, nullptr, nullptr},
      // The NTT products consume their factors: a misread is fatal.
      {2, "the last merge P T reads T", {"PP", nullptr, "sum terms", -1}, nullptr, mergeT.c_str()},
      {2, "the last merge Q T reads Q", {"QQ", nullptr, "sum terms", -1}, nullptr, mergeQ.c_str()},
      {2, "the last merge Q T reads the step's T", {"dP", nullptr, "sum terms", -1}, nullptr, mergeQ.c_str()},
      {2, "the final product reads q", {"QQ", "scaled", nullptr, 0}, nullptr, final.c_str()},
  };
  for (int32_t mode : {1, 2}) {
    // In the basic mode on 1 k the division takes several passes, the
    // first three of which multiply e.
    const int32_t fft = mode == 1 ? 1024 : 4096;
    InitDiskModes(engine, fft);
    if (mode == 2) InitNTT(2 * fft, 30000, &engine.Disk);
    auto compute = [&](CheckReport* checks) {
      DiskPiRun run;
      run.FftSize = fft;
      run.DigitCount = 30000;
      run.Checks = checks;
      checks->StageFault = MarkWindow;
      InWindow = Window.From == nullptr;
      WindowReads = 0;
      DiskInt result;
      if (mode == 1)
        ComputePiBasicDisk(engine.Disk, run, result);
      else
        ComputePiAdvancedDisk(engine.Disk, run, result);
      std::vector<double> limbs(size_t(result._N));
      ReadDiskInt(result, limbs.data(), result._N, 0);
      DeleteDiskInt(result);
      return limbs;
    };
    testing::internal::CaptureStdout();
    CheckReport clean;
    const std::vector<double> right = compute(&clean);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(clean.failed, 0);
    engine.Disk.ReadFault = MisreadInWindow;
    for (const Case& c : cases) {
      if (c.mode != mode) continue;
      SCOPED_TRACE(testing::Message() << c.what << ", mode " << mode);
      Window = c.misread;
      Window.Read = -1;  // counting only
      CheckReport counting, checks;
      testing::internal::CaptureStdout();
      compute(&counting);
      Window.Read = c.misread.Read < 0 ? WindowReads + c.misread.Read : c.misread.Read;
      if (c.fatal != nullptr) {
        testing::internal::GetCapturedStdout();
        ASSERT_GE(Window.Read, 0);
#ifndef TORVEX_TSAN_BUILD
        EXPECT_FATAL(compute(&checks), c.fatal);
#endif
        continue;
      }
      const std::vector<double> got = compute(&checks);
      const std::string out = testing::internal::GetCapturedStdout();
      ASSERT_GE(Window.Read, 0);
      EXPECT_GT(WindowReads, Window.Read);  // the misread happened
      if (c.failed != nullptr) {
        EXPECT_EQ(checks.failed, 1);
        EXPECT_STREQ(checks.first, c.failed);
        continue;
      }
      EXPECT_EQ(checks.failed, 0);
      EXPECT_NE(out.find("failed its residue check: made again"), std::string::npos);
      ASSERT_EQ(got.size(), right.size());
      // A product made again in another shape may differ in its last
      // limbs, which the guard digits take up.
      EXPECT_TRUE(std::equal(right.begin() + 4, right.end(), got.begin() + 4));
    }
    engine.Disk.ReadFault = nullptr;
    Window = WindowedMisread{};
  }
}

// The advanced mode's merges of the series steps into PP and QQ and its
// final product are NTT products that consume or overwrite their factors:
// a wrong coefficient (one more in every prime, which the CRT turns into a
// wrong limb without a word) is fatal at once, naming the product.
double FirstPrime = 0;
int64_t NTTFaultAt = -1;  // the checked NTT product (counted from 0) that receives the fault
int64_t NTTProducts = 0;  // checked NTT products seen
void WrongCoefficientIn(double* coefficients, int64_t count, double prime) {
  if (prime == FirstPrime) NTTProducts++;  // each product runs its primes from the first
  if (NTTProducts - 1 != NTTFaultAt) return;
  double& c = coefficients[3 * count / 4];
  c = c + 1 == prime ? 0 : c + 1;
}

TEST_F(DiskChecks, AWrongCoefficientInTheAdvancedModeIsFatal) {
  InitDiskModes(engine, 4096);
  InitNTT(2 * 4096, 30000, &engine.Disk);
  FirstPrime = engine.Disk.NTT->Tables->SpecialPrimes.p[0];
  engine.Disk.CoefficientFault = WrongCoefficientIn;
  DiskPiRun run;
  run.FftSize = 4096;
  run.DigitCount = 30000;
  auto compute = [&] {
    NTTProducts = 0;
    DiskInt result;
    ComputePiAdvancedDisk(engine.Disk, run, result);
    DeleteDiskInt(result);
  };
  CheckReport clean;
  run.Checks = &clean;
  testing::internal::CaptureStdout();
  NTTFaultAt = -1;
  compute();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(clean.failed, 0);
  const int64_t products = NTTProducts;
  // Three merges a step (P T, Q T, Q Q), then the final product.
  ASSERT_GE(products, 4);
  ASSERT_EQ(products % 3, 1);
#ifndef TORVEX_TSAN_BUILD
  run.Checks = nullptr;
  struct Case {
    int64_t at;
    const char* message;
  };
  const Case cases[] = {
      {0, "ERROR, the merge P T of the series \\(the product of"},
      {1, "ERROR, the merge Q T of the series \\(the product of"},
      {products - 2, "ERROR, the merge Q Q of the series \\(the product of"},
      {products - 1, "ERROR, the final product \\(the product of [0-9]+ by [0-9]+ limbs in MulDiskIntByNTT\\) failed "
                     "its residue check"},
  };
  for (const Case& c : cases) {
    NTTFaultAt = c.at;
    SCOPED_TRACE(c.at);
    EXPECT_FATAL(compute(), c.message);
  }
#endif
  NTTFaultAt = -1;
  engine.Disk.CoefficientFault = nullptr;
}

}  // namespace
