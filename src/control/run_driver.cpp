#include "control/run_driver.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bignum/bigint.h"
#include "constants/pi_advanced_disk.h"
#include "constants/pi_basic_disk.h"
#include "constants/pi_memory.h"
#include "constants/sqrt2.h"
#include "control/engine_setup.h"
#include "control/resume_file.h"
#include "control/run_parameters.h"
#include "runtime/runtime.h"
#include "disk/disk_file.h"
#include "disk/diskint.h"
#include "modular/ntt.h"
#include "results/compressed.h"
#include "results/decimal_writer.h"
#include "results/decompressor.h"
#include "results/verify.h"

namespace {
const char* const Version = "3.2";

// Ends the run on input that cannot be used, or on a file that cannot be
// made: the user's matter, so no error report for the maintainer.
[[noreturn]] __attribute__((format(printf, 1, 2))) void Refuse(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
  std::exit(RefusedStatus);
}

// Input that ends or is not a number cannot be asked again usefully: the
// same unread text would come back at every retry.
long ReadLong() {
  std::fflush(stdout);
  long value = 0;
  if (std::scanf("%ld", &value) != 1) Refuse("Error, a number was expected\n");
  return value;
}

double ReadDouble() {
  std::fflush(stdout);
  double value = 0;
  if (std::scanf("%lf", &value) != 1 || std::isnan(value)) Refuse("Error, a number was expected\n");
  return value;
}

// Asks until the answer is one of lowest .. highest.
long AskChoice(const char* prompt, long lowest, long highest) {
  for (;;) {
    std::printf("%s", prompt);
    long answer = ReadLong();
    if (answer >= lowest && answer <= highest) return answer;
    std::printf("Error, the choice should be from %ld to %ld\n", lowest, highest);
  }
}

bool ComputesPi() { return RunParameters.constantChoice < 2; }

FILE* OpenResultFile(const char* mode) {
  FILE* file = std::fopen(RunParameters.resultFileName, mode);
  if (file == nullptr) Refuse("Error, the result file %s cannot be written\n", RunParameters.resultFileName);
  return file;
}

// What was written reaches the file at the close (a full disk shows there).
void CloseResultFile(FILE* file) {
  if (std::fclose(file) != 0) Refuse("Error, the result file %s cannot be written\n", RunParameters.resultFileName);
}

void AskDigitCount() {
  const double available = AvailableMemoryK();
  for (;;) {
    std::printf("Number of decimal digits : ");
    double digits = std::floor(ReadDouble());
    RunParameters.digitCount = digits;
    if (digits < MinDigitCount) {
      std::printf("Error, should compute at least 10000 digits\n");
      continue;
    }
    if (digits > MaxDigitCount) {
      std::printf("Error, at most %.0lf digits can be computed\n", MaxDigitCount);
      continue;
    }
    // In the standard mode every number is in memory, whatever the FFT size:
    // refuse before anything is allocated when even the smallest size cannot fit.
    if (RunParameters.memoryMode == 0) {
      double needed = PhysicalMemoryK(0, ComputesPi(), 1024, digits);
      if (needed > available) {
        std::printf("Error, %.0lf digits need about %.0lf K of memory in the standard mode, "
                    "more than the %.0lf K available\n",
                    digits, needed, available);
        continue;
      }
    }
    return;
  }
}

void PrintFftTable(int32_t maxFftK) {
  const int32_t mode = RunParameters.memoryMode;
  const ModeEstimate& estimate = EstimateOfMode(mode);
  const double digits = RunParameters.digitCount;
  std::printf("Possible FFT modes, with approximate needed memory :\n");
  std::printf("\n");
  for (int32_t i = estimate.firstRow; i < estimate.endRow; i++) {
    long size = long(maxFftK) >> i;
    if (size == 0) continue;
    std::printf("FFT Size=%4ld k, Mem=%.0lf K", size, PhysicalMemoryK(mode, ComputesPi(), size * 1024.0, digits));
    if (mode != 0) std::printf(", MemDisk=%.0lf k", DiskMemoryK(mode, digits));
    if (i == estimate.firstRow)
      std::printf(" (Fastest mode)\n");
    else if (ComputesPi())
      std::printf(" (Time: Fastest mode * %.1lf) \n", TimeFactorOfRow(mode, i));
    else
      std::printf("\n");
  }
  std::printf("...\n\n");
}

void AskFftSize(int32_t maxFftK) {
  const double available = AvailableMemoryK();
  for (;;) {
    std::printf("Enter FFT Size in k :");
    long entered = ReadLong();
    if (entered < 1) {
      std::printf("Error, the FFT size should be at least 1 k\n");
      continue;
    }
    int32_t size = RoundFftSize(entered, maxFftK);
    double needed = PhysicalMemoryK(RunParameters.memoryMode, ComputesPi(), size, RunParameters.digitCount);
    if (needed > available) {
      std::printf("Error, an FFT size of %ld k needs about %.0lf K of memory, more than the %.0lf K available\n",
                  long(size / 1024), needed, available);
      continue;
    }
    RunParameters.fftSize = size;
    std::printf("\n");
    return;
  }
}

void WriteResultHeader() {
  const RunParametersRecord& p = RunParameters;
  FILE* file = OpenResultFile("w");
  std::fprintf(file, "Computation of %.0lf digits of ", p.digitCount);
  if (ComputesPi()) {
    SeriesFormula = p.constantChoice;
    std::fprintf(file, "pi\n");
    std::fprintf(file, "Method used : ");
    std::fprintf(file, "%s", SeriesFormula != 0 ? "Ramanujan\n" : "Chudnovsky\n");
  } else {
    std::fprintf(file, "sqrt2\n");
  }
  std::fprintf(file, "Size of FFT : %ld K\n", long(p.fftSize / 1024));
  std::fprintf(file, "Physical memory used : ~ %.0lf K\n",
               PhysicalMemoryK(p.memoryMode, ComputesPi(), p.fftSize, p.digitCount));
  std::fprintf(file, "Disk memory used : ~ %.2lf Meg\n", DiskMemoryK(p.memoryMode, p.digitCount) / 1024);
  CloseResultFile(file);
}

double AskTimeThreshold() {
  std::printf("In the disk memory use mode, you can do your computation\n");
  std::printf("in several runs by entering a time threshold for the current\n");
  std::printf("run. The next run will start where the current run has stopped.\n");
  std::printf("Time threshold in hours (0 if single run wanted) : ");
  double threshold = ReadDouble();
  // -1 (stop after the series) and 0 (single run) pass on unchanged.
  if (threshold > 0) threshold *= 3600;
  std::printf("\n");
  return threshold;
}

void AppendRunInformation(const char* startDate, const char* startTime, double duration) {
  char endDate[9], endTime[9];
  LocalDateText(endDate);
  LocalTimeText(endTime);
  FILE* file = OpenResultFile("a");
  std::fprintf(file, "--------------------------------------------------\n");
  std::fprintf(file, "Computation run information :\n\n");
  std::fprintf(file, "Start : %s  %s\n", startDate, startTime);
  std::fprintf(file, "End   : %s  %s\n", endDate, endTime);
  std::fprintf(file, "Duration : %.2lf seconds\n", duration);
  if (RunParameters.memoryMode != 0) {
    std::fprintf(file, "\n");
    std::fprintf(file, "Time spent in disk swapping : %.0lf s (reading %.0lf, writing %.0lf)\n",
                 TimerTotal[ReadingTimer] + TimerTotal[WritingTimer], TimerTotal[ReadingTimer],
                 TimerTotal[WritingTimer]);
  }
  CloseResultFile(file);
}

void AppendTotals(double total) {
  FILE* file = OpenResultFile("a");
  std::fprintf(file, "==================================================\n");
  std::fprintf(file, "Total computation time : %.2lf seconds\n", total);
  std::fprintf(file, "==================================================\n");
  if (RunParameters.compressedOutput == 0) std::fprintf(file, "%s", ComputesPi() ? "\nPi = 3.\n" : "\nSqrt(2) = 1.\n");
  CloseResultFile(file);
}

// Compressed output of a result held in memory: the packing reads a disk
// number, so the result goes through the temporary disk number "AA".
void WriteCompressedFromMemory(const BigInt& result) {
  DiskInt copy, target;
  InitDiskInt(copy, "AA", result._N);
  BigIntToDiskInt(result, copy);
  InitDiskInt(target, RunParameters.baseName, copy._N);
  WriteCompressedResult(copy, RunParameters.digitCount, target);
  DeleteDiskInt(copy);
}
}  // namespace

void AskRunParameters() {
  RunParametersRecord& p = RunParameters;
  std::printf("Menu : \n");
  std::printf("[0] Compute Pi with Chudnovsky method (Fastest)\n");
  std::printf("[1] Compute Pi with Ramanujan method\n");
  std::printf("[2] Compute Sqrt(2) (useful for testing)\n");
  std::printf("[3] Decompress a result file\n");
  p.constantChoice = int32_t(AskChoice("Enter your choice : ", 0, 3));
  std::printf("\n");

  if (p.constantChoice == 3) {
    std::printf("Decompress : \n");
    std::printf("[0] The latest Pi compressed file\n");
    std::printf("[1] The latest Sqrt2 compressed file\n");
    long which = AskChoice("Enter your choice : ", 0, 1);
    std::strcpy(p.baseName, which != 0 ? "Sqrt2" : "Pi");
    return;
  }
  std::strcpy(p.resultFileName, ComputesPi() ? "pi.txt" : "sqrt2.txt");
  std::strcpy(p.baseName, ComputesPi() ? "Pi" : "Sqrt2");

  std::printf("Choose your computation mode :\n");
  std::printf("[0] standard mode (no disk memory used)\n");
  std::printf("[1] basic disk memory mode (for big computations)\n");
  std::printf("[2] advanced disk memory mode (for huge computations)\n");
  p.memoryMode = int32_t(AskChoice("Enter your choice : ", 0, 2));
  std::printf("\n");

  AskDigitCount();
  int32_t maxFftK = LargestFftK(p.digitCount);
  PrintFftTable(maxFftK);
  AskFftSize(maxFftK);

  p.compressedOutput =
      int32_t(AskChoice("Compressed output (also useful to specify output format) ? [0=No, 1=Yes] : ", 0, 1));
  std::printf("\n");
  WriteResultHeader();
}

int RunDriver() {
  RunParametersRecord& p = RunParameters;
  int finished = 1;
  double threshold = 0;
  double previousDuration = 0;
  p.digitCount = 0;
  // A scratch file cut from outside during the run ends it, rather than
  // leaving zeros in its numbers.
  GuardFileLengths = true;
  std::printf("Torvex, version %s\n", Version);

  // The resume file alone decides that this run continues an earlier one;
  // the disk pi driver reads the rest of it and closes it.
  FILE* resume = OpenResumeFile(previousDuration);
  const bool resumed = resume != nullptr;
  if (resumed) {
    PrintResumeSummary(previousDuration);
    // The run's report goes into the result file after the computation: a
    // file that cannot take it is refused now, not after hours of work.
    CloseResultFile(OpenResultFile("a"));
  } else {
    AskRunParameters();
  }

  if (p.constantChoice == 3) return DecompressResult(p.baseName);

  if (p.memoryMode == 0)
    InitStandardMode(p.fftSize);
  else
    InitDiskModes(p.fftSize);
  if (p.memoryMode != 0 && ComputesPi()) threshold = AskTimeThreshold();

  double start = GetSeconds();
  char startDate[9], startTime[9];
  LocalDateText(startDate);
  LocalTimeText(startTime);
  if (p.memoryMode != 0) {
    ResetTimer(ReadingTimer);
    ResetTimer(WritingTimer);
  }

  const bool onDisk = p.memoryMode != 0;
  BigInt memoryResult;
  DiskInt diskResult;
  int right = 1;  // sqrt(2) checks itself; pi is verified after the report
  if (ComputesPi()) {
    if (p.memoryMode != 0) {
      // The driver starts from the saved state and hands back the state to
      // save when it stops at its threshold: the resume file is read and
      // written here.
      DiskPiState saved;
      if (resume != nullptr) saved = ReadResumeState(resume);
      DiskPiRun run;
      run.FftSize = p.fftSize;
      run.DigitCount = p.digitCount;
      run.Formula = SeriesFormula;
      run.PreviousSeconds = previousDuration;
      run.Threshold = threshold;
      run.Resume = resume != nullptr ? &saved : nullptr;
      run.Save = [](double totalSeconds, const DiskPiState& state) { WriteResumeFile(totalSeconds, state); };
      finished = p.memoryMode == 1 ? ComputePiBasicDisk(RunEngine.Disk, run, diskResult)
                                   : ComputePiAdvancedDisk(RunEngine.Disk, run, diskResult);
    } else {
      ComputePiInMemory(RunEngine.FFT.Work, p.fftSize, p.digitCount, SeriesFormula, memoryResult);
    }
  } else if (p.memoryMode == 2) {
    // The advanced mode makes its large products by NTT, of up to twice the
    // FFT length.
    InitNTT(2 * p.fftSize, p.digitCount, &RunEngine.Disk);
    right = ComputeSqrt2OnDisk(RunEngine.Disk, p.digitCount, diskResult);
  } else if (onDisk) {
    right = ComputeSqrt2OnDisk(RunEngine.Disk, p.digitCount, diskResult);
  } else {
    right = ComputeSqrt2InMemory(RunEngine.FFT.Work, p.digitCount, memoryResult);
  }

  double duration = GetSeconds() - start;
  AppendRunInformation(startDate, startTime, duration);
  std::printf("----------------------------------\n");
  std::printf("Computation time of this run : %.2lf seconds\n", duration);
  double total = duration + previousDuration;
  if (previousDuration > 0) std::printf("Time since beginning of the first run : %.2lf seconds\n", total);
  if (finished == 0) {
    std::printf("Do not forget to continue your computation in a next run !\n");
    return 0;
  }

  std::printf("Total computation time : %.2lf seconds\n", total);
  std::printf("Writing informations into file %s\n", p.resultFileName);
  std::fflush(stdout);
  AppendTotals(total);

  // The check comes first; the digits are written whatever it says.
  int verified = 1;
  if (ComputesPi())
    verified = onDisk ? VerifyPi(p.digitCount, nullptr, &diskResult) : VerifyPi(p.digitCount, &memoryResult, nullptr);
  if (p.compressedOutput != 0) {
    std::printf("Writing result in a compressed form ...");
    std::fflush(stdout);
    if (onDisk) {
      DiskInt target;
      InitDiskInt(target, p.baseName, diskResult._N);
      WriteCompressedResult(diskResult, p.digitCount, target);
    } else {
      WriteCompressedFromMemory(memoryResult);
    }
  } else {
    std::printf("Appending result to file %s ...", p.resultFileName);
    std::fflush(stdout);
    if (onDisk)
      WriteDiskIntDigits(diskResult, p.digitCount, p.resultFileName, 1);
    else
      WriteBigIntDigits(memoryResult, p.digitCount, p.resultFileName, 1);
  }
  if (onDisk)
    DeleteDiskInt(diskResult);
  else
    std::free(memoryResult._Block);

  std::printf("\n");
  if (ComputesPi()) std::printf("%s", verified == 1 ? "The computation seems OK\n" : "*** ERROR in computation ***\n");
  if (resumed) RemoveResumeFile();
  std::fflush(stdout);
  return verified == 1 && right == 1 ? 0 : CheckFailedStatus;
}
