#include "control/constant_run.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bignum/bigint.h"
#include "constants/hypergeometric.h"
#include "control/engine_setup.h"
#include "control/resume_file.h"
#include "control/run_driver.h"
#include "control/run_parameters.h"
#include "control/run_report_text.h"
#include "disk/disk_file.h"
#include "disk/diskint.h"
#include "modular/ntt.h"
#include "results/compressed.h"
#include "results/decimal_writer.h"
#include "runtime/runtime.h"

namespace {
// Either the text file or nothing: a run that cannot write its report says
// so and ends refused, as the dialogue's runs do.
FILE* OpenResult(const std::string& name, const char* mode) {
  FILE* file = std::fopen(name.c_str(), mode);
  if (file == nullptr) {
    std::printf("Error, the result file %s cannot be written\n", name.c_str());
    std::fflush(stdout);
    std::exit(RefusedStatus);
  }
  return file;
}

void CloseResult(FILE* file, const std::string& name) {
  if (std::fclose(file) != 0) {
    std::printf("Error, the result file %s cannot be written\n", name.c_str());
    std::fflush(stdout);
    std::exit(RefusedStatus);
  }
}

// About what a run holds at once: the FFT buffers and tables, and some
// twenty numbers of the result's precision (the series' nodes, the
// division's scratch), in K.
double MemoryEstimateK(int32_t fftSize, double digitCount, int32_t mode) {
  const double fft = 4.0 * 8.0 * (2.0 * fftSize) + 8.0 * fftSize / 3;
  const double numbers = (mode == 0 ? 20.0 : 2.0) * 8.0 * ConstantPrecisionLimbs(digitCount);
  return (fft + numbers) / 1024;
}

void WriteHeader(const ConstantNames& names, const std::string& method, double digitCount, int32_t fftSize, const ClassicalRunOptions& o) {
  FILE* file = OpenResult(names.resultFile, "w");
  std::fprintf(file, "Computation of %.0lf digits of %s\n", digitCount, names.shown.c_str());
  std::fprintf(file, "Method used : %s\n", method.c_str());
  std::fprintf(file, "Size of FFT : %ld K\n", long(fftSize / 1024));
  std::fprintf(file, "Physical memory used : ~ %.0lf K\n", MemoryEstimateK(fftSize, digitCount, o.memoryMode));
  std::fprintf(file, "Disk memory used : ~ %.2lf Meg\n", o.memoryMode == 0 ? 0.0 : 3.0 * digitCount / 12 * 8 / 1048576);
  CloseResult(file, names.resultFile);
}

// The run's information block, and once the computation is complete its
// totals (over every run of it) and the digits' label.
void WriteReport(const ConstantNames& names, const ClassicalRunOptions& o, const char* startDate,
                 const char* startTime, double duration, bool finished, double integral) {
  FILE* file = OpenResult(names.resultFile, "a");
  WriteRunInformation(file, startDate, startTime, duration, o.memoryMode != 0);
  if (finished) {
    WriteTotals(file, duration + o.previousSeconds);
    if (!o.compressed) std::fprintf(file, "\n%s = %.0lf.\n", names.digitsLabel.c_str(), integral);
  }
  CloseResult(file, names.resultFile);
}

// What the resume file records of the run (its lines 1 to 7).
void FillRunParameters(const ConstantChoice& choice, double digitCount, int32_t fftSize,
                       const ClassicalRunOptions& o) {
  const ConstantNames names = NamesOf(choice);
  RunParametersRecord& p = RunParameters;
  p.constantChoice = ResumeCodeOf(choice);
  p.digitCount = digitCount;
  p.memoryMode = o.memoryMode;
  p.fftSize = fftSize;
  p.compressedOutput = o.compressed ? 1 : 0;
  std::snprintf(p.resultFileName, sizeof p.resultFileName, "%s", names.resultFile.c_str());
  std::snprintf(p.baseName, sizeof p.baseName, "%s", names.baseName.c_str());
}

// The check's verdict on the console, as the square root of 2 gives it.
bool ReportCheck(double wrongDigits) {
  if (wrongDigits > 0) {
    std::printf("The last %.0lf digits of the result are wrong\n", wrongDigits);
    return false;
  }
  std::printf("The computation is OK\n");
  return true;
}

bool ChecksItself(const ConstantChoice& c) { return IsRoot(c); }
}  // namespace

int32_t ClassicalRunFftSize(double digitCount, const ClassicalRunOptions& o) {
  // The disk modes' sizes follow the dialogue's rule (the largest size for
  // the count); memory runs take the length of one-transform products.
  if (o.fftSizeK > 0) return RoundFftSize(o.fftSizeK, LargestFftK(digitCount) * (o.memoryMode == 0 ? 4 : 1));
  return o.memoryMode == 0 ? ConstantFftSize(digitCount) : LargestFftK(digitCount) * 1024;
}

double ClassicalRunMemoryK(double digitCount, const ClassicalRunOptions& o) {
  return MemoryEstimateK(ClassicalRunFftSize(digitCount, o), digitCount, o.memoryMode);
}

int RunClassicalConstant(const ConstantChoice& choice, double digitCount, const ClassicalRunOptions& o) {
  const ConstantNames names = NamesOf(choice);
  if (digitCount < MinDigitCount || digitCount > MaxDigitCount || digitCount != std::floor(digitCount)) {
    std::printf("Error, the digit count should be a whole number from %.0lf to %.0lf\n", MinDigitCount,
                MaxDigitCount);
    return RefusedStatus;
  }
  const bool resumed = o.resume != nullptr;
  // A resumed run keeps the FFT size of the first.
  const int32_t fftSize = resumed ? RunParameters.fftSize : ClassicalRunFftSize(digitCount, o);
  if (o.memoryMode != 0) FillRunParameters(choice, digitCount, fftSize, o);

  // One run per folder; a fatal error removes the scratch files.
  PrepareWorkFolder();
  // A scratch file cut from outside during a disk run ends it, rather than
  // leaving zeros in its numbers.
  GuardFileLengths = true;
  SetErrorReportResultFile(names.resultFile.c_str());
  // The result file of a resumed run holds the first run's header; it must
  // take this run's report.
  if (resumed)
    CloseResult(OpenResult(names.resultFile, "a"), names.resultFile);
  else
    WriteHeader(names, MethodUsed(choice, o.memoryMode), digitCount, fftSize, o);
  RunEngineRecord engine;
  if (o.memoryMode == 0)
    InitStandardMode(engine, fftSize);
  else
    InitDiskModes(engine, fftSize);
  if (o.memoryMode != 0) {
    ResetTimer(ReadingTimer);
    ResetTimer(WritingTimer);
  }

  char startDate[9], startTime[9];
  LocalDateText(startDate);
  LocalTimeText(startTime);
  const double start = GetSeconds();
  std::printf("Computing %s with %.0lf digits...\n", names.shown.c_str(), digitCount);
  std::fflush(stdout);

  BigInt memory;
  DiskInt disk;
  double integral = 0, wrong = 0;
  bool checked = false, finished = true;
  if (o.memoryMode == 0) {
    FFTWorkspace& w = engine.FFT.Work;
    integral = ComputeConstantInMemory(w, choice, digitCount, memory);
    std::printf("Time of computation : %.2lf\n", GetSeconds() - start);
    if (ChecksItself(choice) || o.verify) {
      std::printf("\nVerification\n");
      std::fflush(stdout);
      const double checkStart = GetSeconds();
      wrong = CheckConstantInMemory(w, choice, digitCount, memory, integral);
      checked = true;
      std::printf("Time of verification : %.2lf\n", GetSeconds() - checkStart);
    }
  } else {
    // The advanced mode makes its large products by NTT, of up to twice the
    // FFT length.
    if (o.memoryMode == 2) InitNTT(2 * fftSize, digitCount, &engine.Disk);
    if (IsRoot(choice)) {
      integral = ComputeRootOnDisk(engine.Disk, choice, digitCount, disk, wrong);
      checked = true;
      std::printf("Time of computation and verification : %.2lf\n", GetSeconds() - start);
    } else {
      DiskPiState saved;
      if (resumed) saved = ReadResumeState(o.resume);
      SeriesDiskRun run;
      run.fftSize = fftSize;
      run.digitCount = digitCount;
      run.previousSeconds = o.previousSeconds;
      run.threshold = o.threshold;
      run.resume = resumed ? &saved : nullptr;
      run.save = [](double totalSeconds, const DiskPiState& state) { WriteResumeFile(totalSeconds, state); };
      finished = ComputeSeriesConstantOnDisk(engine.Disk, choice, run, disk, integral) != 0;
      std::printf("Time of computation : %.2lf\n", GetSeconds() - start);
      if (finished && o.verify) {
        std::printf("\nVerification\n");
        std::fflush(stdout);
        const double checkStart = GetSeconds();
        wrong = CheckSeriesConstantOnDisk(engine.Disk, choice, fftSize, digitCount, disk, integral);
        checked = true;
        std::printf("Time of verification : %.2lf\n", GetSeconds() - checkStart);
      }
    }
  }
  const double duration = GetSeconds() - start;
  if (!finished) {
    std::printf("----------------------------------\n");
    std::printf("Computation time of this run : %.2lf seconds\n", duration);
    WriteReport(names, o, startDate, startTime, duration, false, integral);
    std::printf("Do not forget to continue your computation in a next run !\n");
    std::fflush(stdout);
    return 0;
  }
  const bool right = !checked || ReportCheck(wrong);
  if (!checked) std::printf("Not verified: --verify runs the second computation\n");

  std::printf("----------------------------------\n");
  std::printf("Computation time of this run : %.2lf seconds\n", duration);
  if (o.previousSeconds > 0)
    std::printf("Time since beginning of the first run : %.2lf seconds\n", duration + o.previousSeconds);
  std::printf("Writing informations into file %s\n", names.resultFile.c_str());
  WriteReport(names, o, startDate, startTime, duration, true, integral);

  if (o.compressed) {
    std::printf("Writing result in a compressed form ...");
    std::fflush(stdout);
    DiskInt target;
    if (o.memoryMode == 0) {
      DiskInt copy;
      InitDiskInt(copy, "AA", memory._N);
      BigIntToDiskInt(memory, copy);
      InitDiskInt(target, names.baseName.c_str(), copy._N);
      WriteCompressedResult(copy, digitCount, target);
      DeleteDiskInt(copy);
    } else {
      InitDiskInt(target, names.baseName.c_str(), disk._N);
      WriteCompressedResult(disk, digitCount, target);
    }
  } else {
    std::printf("Appending result to file %s ...", names.resultFile.c_str());
    std::fflush(stdout);
    if (o.memoryMode == 0)
      WriteBigIntDigits(memory, digitCount, names.resultFile.c_str(), 1);
    else
      WriteDiskIntDigits(disk, digitCount, names.resultFile.c_str(), 1);
  }
  std::printf("\n");
  if (o.memoryMode == 0)
    std::free(memory._Block);
  else
    DeleteDiskInt(disk);
  if (resumed) RemoveResumeFile();
  std::fflush(stdout);
  return right ? 0 : CheckFailedStatus;
}
