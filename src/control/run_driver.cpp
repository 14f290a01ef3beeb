#include "control/run_driver.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bignum/bigint.h"
#include "constants/pi_advanced_disk.h"
#include "constants/pi_basic_disk.h"
#include "constants/pi_memory.h"
#include "constants/sqrt2.h"
#include "runtime/answer_reader.h"
#include "runtime/check_build.h"
#include "control/command_support.h"
#include "control/engine_setup.h"
#include "runtime/progress.h"
#include "control/resume_file.h"
#include "control/run_parameters.h"
#include "control/run_report_text.h"
#include "control/work_folder_lock.h"
#include "runtime/runtime.h"
#include "disk/disk_file.h"
#include "disk/diskint.h"
#include "modular/ntt_product_check.h"
#include "modular/ntt.h"
#include "results/compressed.h"
#include "results/decimal_writer.h"
#include "results/decompressor.h"
#include "results/verify.h"

namespace {

// Ends the run on input that cannot be used, or on a file that cannot be
// made: the user's matter, so no error report for the maintainer.
// Where the run's messages go: standard output in the dialogue, the command
// line's choice otherwise.
FILE* Console = stdout;

[[noreturn]] __attribute__((format(printf, 1, 2))) void Refuse(const char* format, ...) {
  // Outside the dialogue the run's messages may be held back until the end:
  // a refusal is shown at once.
  FILE* out = Console == stdout ? stdout : stderr;
  va_list args;
  va_start(args, format);
  std::vfprintf(out, format, args);
  va_end(args);
  std::fflush(out);
  NoteExitStatus(RefusedStatus);
  std::exit(RefusedStatus);
}

// Input that ends or is not a number cannot be asked again usefully: the
// same unread text would come back at every retry.
long ReadLong() {
  std::fflush(stdout);
  std::string word;
  long value = 0;
  if (!ReadAnswerWord(stdin, word) || !ParseWholeNumber(word, value)) Refuse("Error, a number was expected\n");
  return value;
}

double ReadDouble() {
  std::fflush(stdout);
  std::string word;
  double value = 0;
  if (!ReadAnswerWord(stdin, word) || !ParseDecimalNumber(word, value) || std::isnan(value))
    Refuse("Error, a number was expected\n");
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

// The file and the system's reason on the line after the message.
[[noreturn]] void RefuseResultFile() {
  const char* name = RunParameters.resultFileName;
  Refuse("Error, the result file %s cannot be written\nFile %s: %s\n", name, name, std::strerror(errno));
}

FILE* OpenResultFile(const char* mode) {
  FILE* file = std::fopen(RunParameters.resultFileName, mode);
  if (file == nullptr) RefuseResultFile();
  return file;
}

// What was written reaches the file at the close (a full disk shows there).
void CloseResultFile(FILE* file) {
  if (std::fclose(file) != 0) RefuseResultFile();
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
    if (size == 0 || !FftSizeCanWork(int32_t(size * 1024))) continue;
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
    if (!FftSizeCanWork(size)) {
      std::printf("Error, an FFT size of %ld k cannot compute %.0lf digits in the advanced disk memory mode: "
                  "its products would need more NTT primes than there are\n",
                  long(size / 1024), RunParameters.digitCount);
      continue;
    }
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

// Whether name is a scratch file of a computation: a file of one of the
// disk numbers ("PP-00", "dtmp-03", ...) or a residue file ("A017", "B003",
// and a checked product's prefix residues "R000").
const char* const ScratchNumbers[] = {"PP", "QQ", "AA", "dP", "dQ", "dA", "dtmp", "A", "B",
                                      "P2", "Q2", "A2", "P3", "Q3", "A3", "SS"};

bool IsScratchFile(const char* name) {
  auto digitsFrom = [](const char* s, size_t least) {
    size_t n = 0;
    for (; s[n] != 0; n++)
      if (s[n] < '0' || s[n] > '9') return false;
    return n >= least;
  };
  if ((name[0] == 'A' || name[0] == 'B') && std::strlen(name) == 4 && digitsFrom(name + 1, 3)) return true;
  if (std::strcmp(name, PrefixFileName) == 0) return true;
  for (const char* number : ScratchNumbers) {
    const size_t n = std::strlen(number);
    if (std::strncmp(name, number, n) == 0 && name[n] == '-' && digitsFrom(name + n + 1, 2)) return true;
  }
  return false;
}

// After a fatal error, and before a fresh computation: the scratch and
// residue files go, so that a failed or killed run does not keep the disk
// full; PP and QQ stay while a resume file (in place or set aside)
// describes them.
void RemoveScratchFiles() {
  struct stat info {};
  const bool resumable = stat(ResumeFileName, &info) == 0 || stat(StaleResumeFileName, &info) == 0;
  DIR* folder = opendir(".");
  if (folder == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(folder)) {
    const char* name = entry->d_name;
    if (!IsScratchFile(name)) continue;
    if (resumable && (std::strncmp(name, "PP-", 3) == 0 || std::strncmp(name, "QQ-", 3) == 0 ||
                      std::strncmp(name, "SS-", 3) == 0))
      continue;
    names.emplace_back(name);
  }
  closedir(folder);
  for (const std::string& name : names) unlink(name.c_str());
}

// A disk-mode run whose scratch files clearly cannot fit the free space of
// the folder's file system would fail after its work: refused before it.
// The estimate is near the peak a run reaches; a file system with less
// than three quarters of it free cannot hold the run.
void RefuseShortDisk() {
  const double neededK = DiskMemoryK(RunParameters.memoryMode, RunParameters.digitCount);
  struct statvfs disk {};
  if (statvfs(".", &disk) != 0) return;  // unknown: the run finds out by itself
  const double freeK = double(disk.f_bavail) * double(disk.f_frsize) / 1024;
  if (freeK < 0.75 * neededK)
    Refuse("Error, the run needs about %.2lf Meg of disk, but the file system of this folder has only %.2lf Meg "
           "free\n",
           neededK / 1024, freeK / 1024);
}

void AppendRunInformation(const char* startDate, const char* startTime, double duration) {
  FILE* file = OpenResultFile("a");
  WriteRunInformation(file, startDate, startTime, duration, RunParameters.memoryMode != 0);
  CloseResultFile(file);
}

void AppendTotals(double total) {
  FILE* file = OpenResultFile("a");
  WriteTotals(file, total);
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
  if (ComputesPi()) SeriesFormula = p.constantChoice;
}

namespace {
void WriteResultHeader() {
  const RunParametersRecord& p = RunParameters;
  FILE* file = OpenResultFile("w");
  std::fprintf(file, "Computation of %.0lf digits of ", p.digitCount);
  if (ComputesPi()) {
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
}  // namespace

// The advanced disk mode makes its products by NTT of up to twice the FFT
// length, with a number of primes that grows as the length shrinks: below
// some size there are not enough primes. The other modes work at any size.
bool FftSizeCanWork(int32_t fftSize) {
  const double digits = RunParameters.digitCount + (ComputesPi() ? 100 : 0);  // the pi driver's guard digits
  return RunParameters.memoryMode != 2 || NTTPrimesSuffice(2 * fftSize, digits);
}

void PrepareWorkFolder() {
  // Two runs in one folder would overwrite each other's files: the second
  // is refused before it reads or writes anything.
  std::string reason;
  if (LockWorkFolder(".", reason) == FolderLock::Held)
    Refuse("Error, another run of Torvex is working in this folder (it holds the lock on the file %s)\n",
           WorkFolderLockName);
  BeforeFatalExit = RemoveScratchFiles;
}

// Every question is answered: only now are the folder's files touched. A
// fresh computation first removes what a killed run left behind (with no
// resume file, nothing can continue from it), then checks the room.
void PrepareResultFile() {
  RemoveScratchFiles();
  if (RunParameters.memoryMode != 0) RefuseShortDisk();
  WriteResultHeader();
}

void CheckResultFileWritable() { CloseResultFile(OpenResultFile("a")); }

void InitEngines(RunEngineRecord& engine) {
  if (RunParameters.memoryMode == 0)
    InitStandardMode(engine, RunParameters.fftSize);
  else
    InitDiskModes(engine, RunParameters.fftSize);
}

int ExecuteRun(RunEngineRecord& engine, const RunRequest& request, RunReport& report) {
  RunParametersRecord& p = RunParameters;
  FILE* const out = request.console;
  Console = out;
  int finished = 1;
  const double previousDuration = request.previousSeconds;
  const double threshold = request.threshold;
  FILE* const resume = request.resume;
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
  CheckReport checks;
  // The advanced mode makes its large products by NTT, of up to twice the
  // FFT length; the series of pi keeps 100 guard digits.
  if (p.memoryMode == 2) InitNTT(2 * p.fftSize, p.digitCount + (ComputesPi() ? 100 : 0), &engine.Disk);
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
      run.Checks = &checks;
      finished = p.memoryMode == 1 ? ComputePiBasicDisk(engine.Disk, run, diskResult)
                                   : ComputePiAdvancedDisk(engine.Disk, run, diskResult);
    } else {
      ComputePiInMemory(engine.FFT.Work, p.fftSize, p.digitCount, SeriesFormula, memoryResult, &checks);
    }
  } else if (onDisk) {
    right = ComputeSqrt2OnDisk(engine.Disk, p.digitCount, diskResult);
  } else {
    right = ComputeSqrt2InMemory(engine.FFT.Work, p.digitCount, memoryResult);
  }
  double duration = GetSeconds() - start;
  AppendRunInformation(startDate, startTime, duration);
  std::fprintf(out, "----------------------------------\n");
  std::fprintf(out, "Computation time of this run : %.2lf seconds\n", duration);
  double total = duration + previousDuration;
  report.duration = duration;
  report.total = total;
  report.finished = finished != 0;
  if (previousDuration > 0) std::fprintf(out, "Time since beginning of the first run : %.2lf seconds\n", total);
  if (finished == 0) {
    std::fprintf(out, "Do not forget to continue your computation in a next run !\n");
    std::fflush(out);
    report.status = 0;
    return 0;
  }

  std::fprintf(out, "Total computation time : %.2lf seconds\n", total);
  std::fprintf(out, "Writing informations into file %s\n", p.resultFileName);
  std::fflush(out);
  AppendTotals(total);

  // The check comes first; the digits are written whatever it says. The
  // known digits at fixed places are checked beside the checks of the stages.
  int verified = 1;
  ReportProgressPhase(RunPhase::Check);
  if (ComputesPi()) {
    verified = onDisk ? VerifyPi(p.digitCount, nullptr, &diskResult) : VerifyPi(p.digitCount, &memoryResult, nullptr);
    report.knownDigitsOk = verified == 1;
    if (verified != 1 && checks.failed == 0)
      std::snprintf(checks.first, sizeof checks.first, "the known digits of pi at fixed places");
    if (checks.failed != 0) verified = 0;
  }
  ReportProgressPhase(RunPhase::Output);
  if (p.compressedOutput != 0) {
    std::fprintf(out, "Writing result in a compressed form ...");
    std::fflush(out);
    if (onDisk) {
      DiskInt target;
      InitDiskInt(target, p.baseName, diskResult._N);
      WriteCompressedResult(diskResult, p.digitCount, target);
    } else {
      WriteCompressedFromMemory(memoryResult);
    }
  } else {
    std::fprintf(out, "Appending result to file %s ...", p.resultFileName);
    std::fflush(out);
    if (onDisk)
      WriteDiskIntDigits(diskResult, p.digitCount, p.resultFileName, 1);
    else
      WriteBigIntDigits(memoryResult, p.digitCount, p.resultFileName, 1);
  }
  if (onDisk)
    DeleteDiskInt(diskResult);
  else
    std::free(memoryResult._Block);

  std::fprintf(out, "\n");
  if (ComputesPi()) {
    std::fprintf(out, "%s", verified == 1 ? "The computation seems OK\n" : "*** ERROR in computation ***\n");
    if (!ChecksBuiltIn) std::fprintf(out, "WARNING, a benchmark build without checks: only the fixed places were compared\n");
    if (verified != 1) std::fprintf(out, "The check that failed : %s\n", checks.first);
  }
  if (request.resumed) RemoveResumeFile();
  std::fflush(out);
  report.knownDigitsChecked = ComputesPi();
  report.stageChecksOk = checks.failed == 0;
  report.squareChecked = !ComputesPi();
  report.squareOk = right == 1;
  report.status = verified == 1 && right == 1 ? 0 : CheckFailedStatus;
  return report.status;
}

int RunDriver() {
  RunParametersRecord& p = RunParameters;
  RunRequest request;
  p.digitCount = 0;
  // A scratch file cut from outside during the run ends it, rather than
  // leaving zeros in its numbers.
  GuardFileLengths = true;
  std::printf("Torvex, version %s\n", ProgramVersion);
  PrepareWorkFolder();

  // The resume file alone decides that this run continues an earlier one;
  // the disk pi driver reads the rest of it and closes it.
  request.resume = OpenResumeFile(request.previousSeconds);
  request.resumed = request.resume != nullptr;
  // The dialogue continues pi alone: a constant stopped at its threshold
  // came from the command line and goes on there.
  if (request.resumed && p.constantChoice > 1)
    Refuse("The resume file \"%s\" belongs to the computation of %s, not of pi: continue it with `torvex resume`.\n",
           ResumeFileName, p.resultFileName);
  if (request.resumed) {
    PrintResumeSummary(request.previousSeconds);
    // The run's report goes into the result file after the computation: a
    // file that cannot take it is refused now, not after hours of work.
    CheckResultFileWritable();
  } else {
    AskRunParameters();
  }

  if (p.constantChoice == 3) return DecompressResult(p.baseName);

  if (p.memoryMode != 0 && ComputesPi()) request.threshold = AskTimeThreshold();
  // Every question is answered: only now are the folder's files touched.
  if (!request.resumed) PrepareResultFile();
  // After the header, so that a set-up that fails reports the run's header.
  RunEngineRecord engine;
  InitEngines(engine);
  RunReport report;
  return ExecuteRun(engine, request, report);
}
