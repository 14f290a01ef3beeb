// `torvex run` and `torvex resume`: the dialogue's run without its
// questions. The options fill RunParameters as the dialogue's answers would,
// and the run goes through the same set-up, computation, report and output
// (run_driver.cpp), so that it writes the same files. The drivers' own
// console text is not shown: the progress line takes its place.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/command_line.h"
#include "control/command_support.h"
#include "control/constant_run.h"
#include "control/constant_table.h"
#include "control/engine_setup.h"
#include "runtime/progress.h"
#include "control/resume_file.h"
#include "control/run_driver.h"
#include "control/run_estimate.h"
#include "control/run_parameters.h"
#include "runtime/runtime.h"
#include "runtime/threads.h"
#include "disk/disk_file.h"
#include "results/digit_source.h"

namespace fs = std::filesystem;

namespace {
const char* const ModeNames[3] = {"memory", "basic", "advanced"};
const char* const FormulaNames[2] = {"chudnovsky", "ramanujan"};

struct RunOptions {
  std::string constant, digits;
  std::string formula = "chudnovsky";
  std::string mode;
  std::optional<long> fftK;
  bool compressed = false;
  std::optional<double> thresholdHours;
  std::optional<int> threads;
  std::string dir = ".";
  bool verify = false;
  bool quiet = false, json = false;
};

// The largest share of the disk the run's folder takes, sampled a few times
// a second (the scratch files come and go between the samples' instants, so
// the figure can fall short of the true peak by a file's growth meanwhile).
class DiskUseSampler {
 public:
  void Start() {
    base_ = FolderBytes();
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> hold(lock_);
      while (!stop_) {
        Sample();
        // Woken at once by Stop: the run's end does not wait for a sample.
        wake_.wait_for(hold, std::chrono::milliseconds(250), [this] { return stop_; });
      }
    });
  }
  int64_t Stop() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    Sample();
    return peak_ > base_ ? peak_ - base_ : 0;
  }

 private:
  static int64_t FolderBytes() {
    int64_t bytes = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(".", error), end; !error && it != end; it.increment(error)) {
      struct stat info {};
      if (lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) bytes += int64_t(info.st_blocks) * 512;
    }
    return bytes;
  }
  void Sample() {
    int64_t now = FolderBytes();
    if (now > peak_) peak_ = now;
  }
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
  int64_t base_ = 0, peak_ = 0;
};

// The thread count every parallel pass reads; TORVEX_THREADS says the same
// to a second computation this one starts.
void SetThreads(const std::optional<int>& threads) {
  if (!threads) return;
  SetThreadCount(*threads);
  setenv("TORVEX_THREADS", std::to_string(*threads).c_str(), 1);
}

// The files of a compressed result present in the work folder.
std::vector<std::string> CompressedFiles(const char* baseName) {
  std::vector<std::string> files;
  for (const char* companion : {"-info", "-sums"}) {
    std::string name = std::string(baseName) + companion;
    if (fs::exists(name)) files.push_back(name);
  }
  for (int k = 0; k < 100; k++) {
    char name[DiskFileNameSize + 8];
    std::snprintf(name, sizeof name, "%s-%02d", baseName, k);
    if (!fs::exists(name)) break;
    files.push_back(name);
  }
  return files;
}

std::vector<std::string> WrittenFiles() {
  const RunParametersRecord& p = RunParameters;
  std::vector<std::string> files;
  for (const char* name : {p.resultFileName, ResumeFileName, ResumeSumsFileName, "Torvex.log"})
    if (name[0] != 0 && fs::exists(name)) files.push_back(name);
  if (p.compressedOutput != 0)
    for (const std::string& f : CompressedFiles(p.baseName)) files.push_back(f);
  return files;
}

// Everything a summary says besides what RunParameters holds.
struct Summary {
  const char* command = "run";
  RunReport report;
  bool secondSeriesRan = false, secondSeriesOk = false;
  double digitsCompared = 0, firstDifference = 0;
  int64_t peakDiskBytes = 0;
  int status = FatalExitStatus;
  bool written = false;
};
Summary TheSummary;

const char* Verdict(const Summary& s) {
  const RunReport& r = s.report;
  bool failed = (r.knownDigitsChecked && !r.knownDigitsOk) || (r.squareChecked && !r.squareOk) ||
                (s.secondSeriesRan && !s.secondSeriesOk) || !r.stageChecksOk;
  if (failed || s.status == FatalExitStatus) return "error";
  // Known digits are only checked beyond 24000 digits.
  bool known = r.knownDigitsChecked && RunParameters.digitCount > 24000;
  if (known || r.squareChecked || s.secondSeriesRan) return "ok";
  return "unchecked";
}

void WriteJsonSummary(FILE* out) {
  Summary& s = TheSummary;
  if (s.written) return;
  s.written = true;
  const RunParametersRecord& p = RunParameters;
  const ConstantEntry* constant = ConstantOfChoice(p.constantChoice);
  nlohmann::ordered_json j;
  j["version"] = ProgramVersion;
  j["command"] = s.command;
  j["constant"] = constant != nullptr ? constant->name : "";
  if (constant != nullptr && constant->formulas)
    j["formula"] = FormulaNames[p.constantChoice - constant->choice];
  else
    j["formula"] = nullptr;
  j["digits"] = int64_t(p.digitCount);
  j["mode"] = ModeNames[p.memoryMode >= 0 && p.memoryMode <= 2 ? p.memoryMode : 0];
  j["fft_k"] = p.fftSize / 1024;
  j["threads"] = ThreadCount();
  j["compressed"] = p.compressedOutput != 0;
  nlohmann::ordered_json phases = nlohmann::ordered_json::object();
  for (int i = 0; i < RunPhaseCount; i++) {
    if (PhaseReached(RunPhase(i)))
      phases[RunPhaseName(RunPhase(i))] = std::round(PhaseSeconds(RunPhase(i)) * 1000) / 1000;
  }
  j["phase_seconds"] = phases;
  // The computation's time as the result file reports it, and the whole
  // command's, with its set-up, check and output.
  j["seconds"] = std::round(s.report.duration * 1000) / 1000;
  j["seconds_all_runs"] = std::round(s.report.total * 1000) / 1000;
  j["wall_seconds"] = std::round(RecordedSeconds() * 1000) / 1000;
  j["finished"] = s.report.finished;
  // How far the time left shown at a quarter and at half of the run was
  // from the time it then took.
  const double recorded = RecordedSeconds();
  nlohmann::ordered_json estimates = nlohmann::ordered_json::array();
  for (double fraction : {0.25, 0.5}) {
    EstimateSample e = EstimateAt(fraction);
    if (e.elapsed < 0) continue;
    estimates.push_back({{"elapsed", std::round(e.elapsed * 1000) / 1000},
                         {"estimated_left", std::round(e.left * 1000) / 1000},
                         {"actual_left", std::round((recorded - e.elapsed) * 1000) / 1000}});
  }
  j["time_left_estimates"] = estimates;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  j["peak_memory_kb"] = usage.ru_maxrss;
  if (s.secondSeriesRan) {
    rusage child{};
    getrusage(RUSAGE_CHILDREN, &child);
    j["second_series_peak_memory_kb"] = child.ru_maxrss;
  }
  j["peak_disk_bytes"] = s.peakDiskBytes;
  j["verdict"] = Verdict(s);
  nlohmann::ordered_json checks = nlohmann::ordered_json::object();
  const RunReport& r = s.report;
  if (r.knownDigitsChecked && p.digitCount > 24000) checks["known_digits"] = r.knownDigitsOk ? "ok" : "error";
  if (r.squareChecked) checks["square"] = r.squareOk ? "ok" : "error";
  if (r.knownDigitsChecked) checks["stages"] = r.stageChecksOk ? "ok" : "error";
  if (s.secondSeriesRan) {
    checks["second_series"] = s.secondSeriesOk ? "ok" : "error";
    j["digits_compared"] = s.digitsCompared;
    if (!s.secondSeriesOk) j["first_difference"] = s.firstDifference;
  }
  j["checks"] = checks;
  j["files"] = WrittenFiles();
  j["exit_status"] = s.status;
  std::fprintf(out, "%s\n", j.dump(2).c_str());
  std::fflush(out);
}

// A run that ends the process from inside (a refusal, a fatal error) still
// gives its summary.
FILE* JsonOut = nullptr;
void SummaryAtExit() {
  if (JsonOut == nullptr || TheSummary.written) return;
  TheSummary.status = NotedExitStatus();
  StopProgress();
  WriteJsonSummary(JsonOut);
}

// Where the run's own messages go, and what the computation prints itself.
struct Consoles {
  FILE* messages = stdout;  // the run driver's report lines
  FILE* progress = stderr;
  FILE* result = stdout;    // the JSON summary
  ProgressDisplay display = ProgressDisplay::None;
  int savedOut = -1;
};

Consoles SetUpConsoles(bool quiet, bool json) {
  Consoles c;
  std::fflush(stdout);
  // Standard output is kept for this command's output; whatever else the
  // program prints there goes to standard error until the computation, and
  // nowhere during it.
  c.savedOut = dup(STDOUT_FILENO);
  FILE* realOut = fdopen(c.savedOut, "w");
  dup2(STDERR_FILENO, STDOUT_FILENO);
  c.result = realOut;
  FILE* nowhere = quiet ? std::fopen("/dev/null", "w") : nullptr;
  c.messages = quiet ? (nowhere != nullptr ? nowhere : stderr) : json ? stderr : realOut;
  if (!quiet) c.display = isatty(STDERR_FILENO) ? ProgressDisplay::Terminal : ProgressDisplay::Lines;
  ErrorReportConsole = stderr;
  return c;
}

// From the start of the run on (the options are good), a run that ends the
// process still prints its summary.
void ArmJsonSummary(const Consoles& c, bool json) {
  if (!json) return;
  JsonOut = c.result;
  std::atexit(SummaryAtExit);
}

// The drivers' step-by-step text is for the dialogue.
void SilenceComputation() {
  std::fflush(stdout);
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    close(null);
  }
}

void RestoreConsole() {
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

[[noreturn]] void Refuse(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "torvex: %s\n", message.c_str());
  NoteExitStatus(RefusedStatus);
  std::exit(RefusedStatus);
}

// Creates the work folder when missing and makes it the current one.
void EnterFolder(const std::string& dir) {
  std::error_code error;
  fs::create_directories(dir, error);
  if (error || chdir(dir.c_str()) != 0) Refuse("the work folder " + dir + " cannot be used: " + std::strerror(errno));
}

// The time threshold as the drivers take it: seconds, 0 or -1.
double ThresholdSeconds(const std::optional<double>& hours) {
  if (!hours) return 0;
  if (*hours > 0) return *hours * 3600;
  if (*hours == 0 || *hours == -1) return *hours;
  Refuse("--threshold takes a number of hours above 0, 0 for a single run or -1 to stop after the series");
}

// How much slower than the fastest offered size the FFT size of
// RunParameters is, by the dialogue's table; a size below the table's rows
// takes the factor of its last row.
double SizeTimeFactor() {
  const RunParametersRecord& p = RunParameters;
  const ModeEstimate& e = EstimateOfMode(p.memoryMode);
  const long maxFftK = LargestFftK(p.digitCount);
  double factor = 1;
  for (int32_t row = e.firstRow + 1; row < e.endRow; row++)
    if ((maxFftK >> row) * 1024 >= p.fftSize && TimeFactorOfRow(p.memoryMode, row) > 0)
      factor = TimeFactorOfRow(p.memoryMode, row);
  return factor;
}

// The command line's own lines, after the run's report.
void SayEnd(const Consoles& c, const RunReport& report) {
  if (!report.finished) std::fprintf(c.messages, "Continue it with: torvex resume --dir %s\n", fs::current_path().c_str());
  std::fflush(c.messages);
  // A failed check is an error, shown even by --quiet; the drivers' own
  // words on it (sqrt(2)'s wrong digits) went with their silenced text.
  if ((report.knownDigitsChecked && !report.knownDigitsOk) || (report.squareChecked && !report.squareOk))
    std::fprintf(stderr, "torvex: the result failed its check (%s); its digits are written all the same\n",
                 report.knownDigitsChecked ? "known digits of pi" : "the square of sqrt(2)");
}

// Runs the computation of RunParameters and ends with the summary.
int Compute(const RunShape& shape, RunRequest request, Consoles& c, bool json, const RunOptions* verifyOf);

int RunSecondSeries(const RunOptions& o, FILE* messages);

// e, phi, sqrtN, ln2, zeta3 and catalan: their own run (constant_run.cpp)
// with the options that apply to them.
int RunClassical(const RunOptions& o, const ConstantChoice& choice) {
  if (o.formula != FormulaNames[0]) Refuse("--formula is for pi only, not for " + o.constant);
  if (o.json) Refuse("--json is for pi and sqrt2, not for " + o.constant);
  double digits = 0;
  std::string why;
  if (!ParseDigitCount(o.digits, digits, why)) Refuse(why);
  if (digits < MinDigitCount) Refuse("should compute at least 10000 digits, not " + o.digits);
  if (digits > MaxDigitCount) Refuse("at most 6442450944 digits can be computed, not " + o.digits);
  // The series count their terms in 32 bits.
  const double largest = LargestDigitCountOf(choice, o.verify);
  if (digits > largest) {
    char text[160];
    std::snprintf(text, sizeof text, "at most %.0lf digits of %s can be computed%s, not %s", std::floor(largest),
                  o.constant.c_str(), o.verify ? " with --verify" : "", o.digits.c_str());
    Refuse(text);
  }
  ClassicalRunOptions options;
  options.memoryMode = -1;
  for (int32_t m = 0; m < 3; m++)
    if (o.mode == ModeNames[m]) options.memoryMode = m;
  if (o.mode.empty()) options.memoryMode = 0;
  if (options.memoryMode < 0) Refuse("--mode is memory, basic or advanced, not " + o.mode);
  if (o.thresholdHours && (options.memoryMode == 0 || !ResumesOnDisk(choice)))
    Refuse("--threshold is for a computation of pi, e, zeta3, catalan or ln2 in the basic or advanced disk mode");
  options.threshold = ThresholdSeconds(o.thresholdHours);
  // A resumed run has no --verify to carry on: the check runs in the run
  // that computes the whole series.
  if (o.verify && o.thresholdHours)
    Refuse("--verify runs in a single run of " + o.constant + ": not with --threshold");
  if (o.fftK && *o.fftK < 1) Refuse("the FFT size should be at least 1 k");
  options.fftSizeK = o.fftK ? int32_t(*o.fftK) : 0;
  options.compressed = o.compressed;
  options.verify = o.verify;
  const double needed = ClassicalRunMemoryK(digits, options), available = AvailableMemoryK();
  if (needed > available) {
    char text[200];
    std::snprintf(text, sizeof text, "%.0lf digits of %s need about %.0lf K of memory in this mode, more than the %.0lf K available",
                  digits, o.constant.c_str(), needed, available);
    Refuse(text);
  }
  SetThreads(o.threads);
  EnterFolder(o.dir);
  // A computation stopped at its threshold keeps its numbers in the files
  // that the disk series use too.
  for (const char* pending : {ResumeFileName, StaleResumeFileName})
    if (fs::exists(pending))
      Refuse(std::string("this folder holds a computation stopped at its threshold: continue it with `torvex resume") +
             (o.dir != "." ? " --dir " + o.dir : "") + "`, or delete the file " + pending + " to start afresh");
  if (o.quiet && std::freopen("/dev/null", "w", stdout) == nullptr) Refuse("standard output cannot be silenced");
  return RunClassicalConstant(choice, digits, options);
}

int RunCommand(const RunOptions& o) {
  if (FindConstant(o.constant) == nullptr) {
    ConstantChoice classical;
    std::string why;
    if (ParseClassicalConstant(o.constant, classical, &why)) return RunClassical(o, classical);
    if (!why.empty()) Refuse(why);
  }
  Consoles c = SetUpConsoles(o.quiet, o.json);
  const ConstantEntry* constant = FindConstant(o.constant);
  if (constant == nullptr)
    Refuse("no constant named " + o.constant + " (there are " + ConstantNames() + ", " + ClassicalConstantNames + ")");
  double digits = 0;
  std::string why;
  if (!ParseDigitCount(o.digits, digits, why)) Refuse(why);
  if (digits < MinDigitCount) Refuse("should compute at least 10000 digits, not " + o.digits);
  if (digits > MaxDigitCount) Refuse("at most 6442450944 digits can be computed, not " + o.digits);

  RunParametersRecord& p = RunParameters;
  p.digitCount = digits;
  p.constantChoice = constant->choice;
  if (constant->formulas) {
    if (o.formula == FormulaNames[1])
      p.constantChoice = constant->choice + 1;
    else if (o.formula != FormulaNames[0])
      Refuse("--formula is chudnovsky or ramanujan, not " + o.formula);
  } else if (o.formula != FormulaNames[0]) {
    Refuse(std::string("--formula is for pi only, not for ") + constant->name);
  }
  if (o.verify && !constant->formulas) Refuse(std::string("--verify is for pi only: ") + constant->name + " checks itself by its square");
  const bool pi = constant->formulas;

  // The mode: the one asked for, or memory when one of its sizes fits,
  // else the advanced disk mode.
  const double available = AvailableMemoryK();
  const int32_t maxFftK = LargestFftK(digits);
  auto fastestFitting = [&](int32_t mode) -> int32_t {
    const ModeEstimate& e = EstimateOfMode(mode);
    for (int32_t row = e.firstRow; row < e.endRow; row++) {
      long size = long(maxFftK) >> row;
      if (size == 0) continue;
      if (PhysicalMemoryK(mode, pi, size * 1024.0, digits) > available) continue;
      RunParameters.memoryMode = mode;
      if (FftSizeCanWork(int32_t(size * 1024))) return int32_t(size * 1024);
    }
    return 0;
  };
  int32_t mode = -1;
  for (int32_t m = 0; m < 3; m++)
    if (o.mode == ModeNames[m]) mode = m;
  if (!o.mode.empty() && mode < 0) Refuse("--mode is memory, basic or advanced, not " + o.mode);
  if (mode >= 0 && !constant->modes[mode]) Refuse(std::string("the ") + ModeNames[mode] + " mode does not compute " + constant->title);
  if (mode < 0) mode = fastestFitting(0) != 0 ? 0 : 2;
  p.memoryMode = mode;
  if (mode == 0) {
    double needed = PhysicalMemoryK(0, pi, 1024, digits);
    if (needed > available) {
      char text[200];
      std::snprintf(text, sizeof text, "%.0lf digits need about %.0lf K of memory in the standard mode, more than the %.0lf K available",
                    digits, needed, available);
      Refuse(text);
    }
  }
  if (o.fftK) {
    if (*o.fftK < 1) Refuse("the FFT size should be at least 1 k");
    p.fftSize = RoundFftSize(*o.fftK, maxFftK);
    if (!FftSizeCanWork(p.fftSize)) {
      char text[200];
      std::snprintf(text, sizeof text, "an FFT size of %ld k cannot compute %.0lf digits in the advanced disk mode: "
                    "its products would need more NTT primes than there are", long(p.fftSize / 1024), digits);
      Refuse(text);
    }
    double needed = PhysicalMemoryK(mode, pi, p.fftSize, digits);
    if (needed > available) {
      char text[200];
      std::snprintf(text, sizeof text, "an FFT size of %ld k needs about %.0lf K of memory, more than the %.0lf K available",
                    long(p.fftSize / 1024), needed, available);
      Refuse(text);
    }
  } else {
    p.fftSize = fastestFitting(mode);
    if (p.fftSize == 0) Refuse(std::string("no FFT size of the ") + ModeNames[mode] + " mode fits in the memory available");
  }
  if (o.thresholdHours && (mode == 0 || !constant->resumable))
    Refuse("--threshold is for a computation of pi in the basic or advanced disk mode");
  RunRequest request;
  request.threshold = ThresholdSeconds(o.thresholdHours);
  p.compressedOutput = o.compressed ? 1 : 0;
  std::snprintf(p.resultFileName, sizeof p.resultFileName, "%s", constant->resultFile);
  std::snprintf(p.baseName, sizeof p.baseName, "%s", constant->baseName);
  SetThreads(o.threads);

  if (pi) SeriesFormula = p.constantChoice;

  EnterFolder(o.dir);
  ArmJsonSummary(c, o.json);
  PrepareWorkFolder();
  for (const char* pending : {ResumeFileName, StaleResumeFileName}) {
    if (fs::exists(pending))
      Refuse(std::string("this folder holds a computation stopped at its threshold: continue it with `torvex resume") +
             (o.dir != "." ? " --dir " + o.dir : "") + "`, or delete the file " + pending + " to start afresh");
  }

  RunShape shape{pi, mode, digits, SizeTimeFactor(), o.compressed, o.verify};
  return Compute(shape, request, c, o.json, o.verify ? &o : nullptr);
}

int Compute(const RunShape& shape, RunRequest request, Consoles& c, bool json, const RunOptions* verifyOf) {
  GuardFileLengths = true;
  // The run's report lines wait until the progress line is gone.
  char* held = nullptr;
  size_t heldSize = 0;
  FILE* messages = open_memstream(&held, &heldSize);
  request.console = messages != nullptr ? messages : c.messages;
  DiskUseSampler disk;
  disk.Start();
  StartProgress(EstimateRun(shape), c.display, c.progress);
  NoteExitStatus(FatalExitStatus);
  if (!request.resumed) PrepareResultFile();
  SilenceComputation();
  RunEngineRecord engine;
  InitEngines(engine);
  RunReport& report = TheSummary.report;
  int status = ExecuteRun(engine, request, report);
  RestoreConsole();
  if (verifyOf != nullptr && report.finished) {
    ReportProgressPhase(RunPhase::SecondSeries);
    int second = RunSecondSeries(*verifyOf, request.console);
    if (second != 0 && status == 0) status = second;
  }
  StopProgress();
  if (messages != nullptr) {
    std::fclose(messages);
    std::fwrite(held, 1, heldSize, c.messages);
    std::free(held);
  }
  TheSummary.peakDiskBytes = disk.Stop();
  SayEnd(c, report);
  TheSummary.status = status;
  if (json) WriteJsonSummary(c.result);
  return status;
}

// The whole computation once more with the other series, in a folder of
// its own below the work folder, then every digit of both compared.
int RunSecondSeries(const RunOptions& o, FILE* messages) {
  const RunParametersRecord& p = RunParameters;
  const ConstantEntry* constant = ConstantOfChoice(p.constantChoice);
  const int other = 1 - (p.constantChoice - constant->choice);
  const std::string folder = std::string(".second-") + FormulaNames[other];
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  char digits[32];
  std::snprintf(digits, sizeof digits, "%.0lf", p.digitCount);
  std::vector<std::string> args = {"run", constant->name, digits, "--formula", FormulaNames[other], "--mode",
                                   ModeNames[p.memoryMode], "--fft", std::to_string(p.fftSize / 1024), "--compressed",
                                   "--quiet", "--dir", folder};
  if (o.threads) {
    args.push_back("--threads");
    args.push_back(std::to_string(*o.threads));
  }
  int childStatus = RunThisProgram(args);
  TheSummary.secondSeriesRan = true;
  if (childStatus != 0) {
    std::fprintf(stderr, "torvex: the computation with the %s series ended with status %d\n", FormulaNames[other],
                 childStatus);
    fs::remove_all(folder, ignored);
    TheSummary.secondSeriesOk = false;
    return childStatus == RefusedStatus || childStatus == FatalExitStatus ? childStatus : CheckFailedStatus;
  }
  std::string ours = p.compressedOutput != 0 ? std::string(p.baseName) : std::string(p.resultFileName);
  DigitComparison cmp;
  std::string error;
  bool read = CompareDigitSources(ours, folder + "/" + p.baseName, cmp, error);
  fs::remove_all(folder, ignored);
  if (!read) {
    std::fprintf(stderr, "torvex: the results cannot be compared: %s\n", error.c_str());
    TheSummary.secondSeriesOk = false;
    return CheckFailedStatus;
  }
  TheSummary.digitsCompared = double(cmp.compared);
  TheSummary.secondSeriesOk = cmp.firstDifference == 0;
  TheSummary.firstDifference = double(cmp.firstDifference);
  FILE* say = TheSummary.secondSeriesOk ? messages : stderr;
  if (TheSummary.secondSeriesOk)
    std::fprintf(say, "The %s series gives the same %lld digits\n", FormulaNames[other], (long long)cmp.compared);
  else
    std::fprintf(say, "*** The %s series differs first at digit %lld (of %lld compared) ***\n", FormulaNames[other],
                 (long long)cmp.firstDifference, (long long)cmp.compared);
  std::fflush(say);
  return TheSummary.secondSeriesOk ? 0 : CheckFailedStatus;
}

struct ResumeOptions {
  std::string dir = ".";
  std::optional<double> thresholdHours;
  std::optional<int> threads;
  bool quiet = false, json = false;
};

int ResumeCommand(const ResumeOptions& o) {
  Consoles c = SetUpConsoles(o.quiet, o.json);
  TheSummary.command = "resume";
  RunRequest request;
  request.threshold = ThresholdSeconds(o.thresholdHours);
  SetThreads(o.threads);
  EnterFolder(o.dir);
  ArmJsonSummary(c, o.json);
  PrepareWorkFolder();
  if (!fs::exists(ResumeFileName) && !fs::exists(StaleResumeFileName))
    Refuse("no computation to resume in " + o.dir + ": there is no file " + ResumeFileName);
  // Refusals of the file are printed where the dialogue prints them, which is
  // standard error here.
  NoteExitStatus(RefusedStatus);  // what a refused resume file ends with
  request.resume = OpenResumeFile(request.previousSeconds);
  request.resumed = true;
  RunParametersRecord& p = RunParameters;
  ConstantChoice classical;
  if (ConstantOfResumeCode(p.constantChoice, classical)) {
    if (o.json) Refuse("--json is for pi and sqrt2, not for " + NamesOf(classical).name);
    // The constants' runs print their own report on standard output.
    std::fflush(stdout);
    dup2(c.savedOut, STDOUT_FILENO);
    if (o.quiet && std::freopen("/dev/null", "w", stdout) == nullptr) Refuse("standard output cannot be silenced");
    std::printf("Continuing the computation of %.0lf digits of %s (%s disk mode), %.0lf seconds so far\n", p.digitCount,
                NamesOf(classical).shown.c_str(), ModeNames[p.memoryMode], request.previousSeconds);
    ClassicalRunOptions options;
    options.memoryMode = p.memoryMode;
    options.compressed = p.compressedOutput != 0;
    options.threshold = request.threshold;
    options.resume = request.resume;
    options.previousSeconds = request.previousSeconds;
    return RunClassicalConstant(classical, p.digitCount, options);
  }
  SeriesFormula = p.constantChoice;
  std::fprintf(c.messages, "Continuing the computation of %.0lf digits of pi (%s series, %s disk mode), %.0lf seconds so far\n",
               p.digitCount, FormulaNames[p.constantChoice != 0], ModeNames[p.memoryMode], request.previousSeconds);
  std::fflush(c.messages);
  CheckResultFileWritable();
  RunShape shape{true, p.memoryMode, p.digitCount, SizeTimeFactor(), p.compressedOutput != 0, false};
  return Compute(shape, request, c, o.json, nullptr);
}

const char* const DigitsHelp =
    "Number of digits: a whole number or scientific form (1000000, 1e6, 2.5e7); at least 10000";
}  // namespace

void AddRunCommands(CommandLine& line) {
  static RunOptions run;
  CLI::App* r = line.app.add_subcommand("run", "Compute a constant without questions");
  r->add_option("CONSTANT", run.constant, "The constant: " + ConstantNames() + ", " + ClassicalConstantNames)
      ->required();
  r->add_option("DIGITS", run.digits, DigitsHelp)->required();
  r->add_option("--formula", run.formula, "Series for pi: chudnovsky (default) or ramanujan");
  r->add_option("--mode", run.mode,
                "memory, basic or advanced (default: memory when it fits in the memory available, else advanced)");
  r->add_option("--fft", run.fftK, "FFT size in k (default: the fastest size that fits), rounded down as in the dialogue");
  r->add_flag("--compressed", run.compressed, "Store the digits packed (Pi-00.., Pi-info) instead of as text");
  r->add_option("--threshold", run.thresholdHours,
                "Disk modes, pi, e, zeta3, catalan, ln2: stop after the stage that ends past HOURS hours (resume later); -1 stops "
                "after the series")
      ->type_name("HOURS");
  r->add_option("--threads", run.threads, "Threads to use (default: TORVEX_THREADS, else the CPUs this process may use)")->check(CLI::Range(1, int(MaxThreadCount)));
  r->add_option("--dir", run.dir, "Work folder, created if missing (default: the current folder)");
  r->add_flag("--verify", run.verify,
              "Pi: compute the digits again with the other series and compare every digit; e, ln2, zeta3, "
              "catalan: the second computation of their check, in every mode");
  r->add_flag("-q,--quiet", run.quiet, "Show nothing but errors");
  r->add_flag("--json", run.json, "Print a JSON summary on standard output at the end (messages go to standard error)");
  r->callback([&line] { line.action = [] { return RunCommand(run); }; });

  static ResumeOptions resume;
  CLI::App* s = line.app.add_subcommand("resume", "Continue a computation stopped at its threshold");
  s->add_option("--dir", resume.dir, "Work folder holding ParamTorvex (default: the current folder)");
  s->add_option("--threshold", resume.thresholdHours,
                "Stop again after the stage that ends past HOURS hours; -1 stops after the series")
      ->type_name("HOURS");
  s->add_option("--threads", resume.threads, "Threads to use (default: TORVEX_THREADS, else the CPUs this process may use)")->check(CLI::Range(1, int(MaxThreadCount)));
  s->add_flag("-q,--quiet", resume.quiet, "Show nothing but errors");
  s->add_flag("--json", resume.json, "Print a JSON summary on standard output at the end");
  s->callback([&line] { line.action = [] { return ResumeCommand(resume); }; });
}
