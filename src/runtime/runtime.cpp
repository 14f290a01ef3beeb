#include "runtime/runtime.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include <sys/mman.h>


const char* const MaintainerContact = "torvex-maintainers@torvex.org";

thread_local double TimerStart[TimerCount];
double TimerTotal[TimerCount];
std::atomic<int64_t> TotalAllocatedBytes{0};
FILE* ErrorReportConsole = nullptr;

namespace {
const char* ResultFileName = nullptr;
std::mutex TimerLock;
}

void SetErrorReportResultFile(const char* name) { ResultFileName = name; }

namespace {
struct ProcessClock {
  timespec start{};
  ProcessClock() { clock_gettime(CLOCK_MONOTONIC, &start); }
};
ProcessClock& Clock() {
  static ProcessClock clock;
  return clock;
}
// Starts the clock with the process, not with the first call.
[[maybe_unused]] const ProcessClock& clockAtStart = Clock();

void LocalText(char* out, const char* format) {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  strftime(out, 9, format, &local);
}
}  // namespace

double GetSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const timespec& s = Clock().start;
  int64_t ms = (int64_t(now.tv_sec) - s.tv_sec) * 1000 + (now.tv_nsec - s.tv_nsec) / 1000000;
  return double(ms) * 0.001;
}

void ResetTimer(int index) {
  std::lock_guard<std::mutex> hold(TimerLock);
  TimerTotal[index] = 0;
}
void StartTimer(int index) { TimerStart[index] = GetSeconds(); }
void StopTimer(int index) {
  const double elapsed = GetSeconds() - TimerStart[index];
  std::lock_guard<std::mutex> hold(TimerLock);
  TimerTotal[index] += elapsed;
}

void LocalDateText(char* out) { LocalText(out, "%m/%d/%y"); }
void LocalTimeText(char* out) { LocalText(out, "%H:%M:%S"); }

namespace {
// Arrays from this size on (transform buffers and numbers of 3 10^6 digits and
// more) start on a 2 MiB boundary and ask the kernel for huge pages where it
// gives them on request: the column passes stride through them a row apart,
// and with 4 KiB pages nearly every access of a column walk misses the TLB,
// while threads touching fresh pages contend for the page-fault path. Below
// 32 MiB too: the first touch of the 4 KiB pages of the transform buffers of
// a 10^6-digit run (4 MiB each) and of the numbers of a 10^7-digit one cost
// some 5% of e at 10^6 digits and 10% of phi at 10^7 (one thread). Smaller
// arrays keep plain pages: a huge page would not fit within their mapping,
// and their resident memory stays what they touch.
constexpr int64_t kHugePageArray = int64_t(2) << 20;
constexpr size_t kHugePage = size_t(2) << 20;

void* AllocateArray(int64_t bytes) {
  if (bytes < kHugePageArray) return std::malloc(size_t(bytes));
  void* raw = nullptr;
  if (posix_memalign(&raw, kHugePage, size_t(bytes)) != 0) return nullptr;
  madvise(raw, size_t(bytes), MADV_HUGEPAGE);  // advice only: plain pages if refused
  return raw;
}
}  // namespace

int64_t AllocDoubles(int64_t n, void** block, double** aligned) {
  int64_t bytes = 8 * n + 8;
  void* raw = n >= 0 ? AllocateArray(bytes) : nullptr;
  if (raw == nullptr)
    FatalError("ERROR, cannot allocate %lld bytes of memory (%lld Kbytes already allocated)\n",
               (long long)bytes, (long long)(TotalAllocatedBytes / 1024));
  uintptr_t start = (uintptr_t(raw) + 7) & ~uintptr_t(7);
  *block = raw;
  *aligned = reinterpret_cast<double*>(start);
  return TotalAllocatedBytes += bytes;
}

int32_t Upper2Power(int64_t n, int64_t limit) {
  int64_t p = 4;
  while (p < n) p *= 2;
  if (p > limit) FatalError("Error in Upper2Power , N=%ld is too big\n", long(n));
  return int32_t(p < 256 ? 256 : p);
}

void BitReversalTable(int32_t* table, int32_t n) {
  for (int32_t i = 0; i < n; i++) table[i] = i;
  int32_t j = 0;
  for (int32_t i = 0; i < n - 1; i++) {
    if (i < j) {
      int32_t t = table[i];
      table[i] = table[j];
      table[j] = t;
    }
    int32_t m = n / 2;
    while (m >= 1 && m <= j) {
      j -= m;
      m /= 2;
    }
    j += m;
  }
}

void FatalError(const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  WriteErrorReport(message, 1);
  std::exit(FatalExitStatus);  // not reached: the report ends the process
}

void (*BeforeFatalExit)() = nullptr;

void RunBeforeFatalExit() {
  void (*clean)() = BeforeFatalExit;
  BeforeFatalExit = nullptr;  // an error inside the clean-up does not come back here
  if (clean != nullptr) clean();
}

void WriteErrorReport(const char* message, int stop) {
  FILE* console = ErrorReportConsole != nullptr ? ErrorReportConsole : stdout;
  std::fprintf(console, "\n%s\n", message);
  std::fprintf(console, "An error was encountered, please send the Torvex.log file to\n");
  std::fprintf(console, "%s\n\n", MaintainerContact);
  std::fflush(console);
  if (stop) RunBeforeFatalExit();

  FILE* log = std::fopen("Torvex.log", "w");
  // The result file may not exist yet (an error before the header): the
  // report still goes to the log, only without the run's header lines.
  FILE* result = ResultFileName && ResultFileName[0] ? std::fopen(ResultFileName, "r") : nullptr;
  if (log != nullptr) {
    if (result != nullptr) {
      int c;
      while ((c = std::fgetc(result)) != EOF) std::fputc(c, log);
    }
    char date[9], clock[9];
    LocalDateText(date);
    LocalTimeText(clock);
    std::fprintf(log, "\n");
    std::fprintf(log, "==================================\n");
    std::fprintf(log, "=             ERROR              =\n");
    std::fprintf(log, "==================================\n");
    std::fprintf(log, "\n");
    std::fprintf(log, "%s  %s\n", date, clock);
    std::fprintf(log, "\n");
    std::fprintf(log, "%s", message);
    std::fprintf(log, "\n");
    // On a full disk the log may be created but not written: say so, the
    // console keeps the report.
    const bool failed = std::ferror(log) != 0;
    if (std::fclose(log) != 0 || failed) std::fprintf(stderr, "Torvex.log cannot be written: %s\n", std::strerror(errno));
  } else {
    std::fprintf(stderr, "Torvex.log cannot be created: %s\n", std::strerror(errno));
  }
  if (result != nullptr) std::fclose(result);
  if (stop) std::exit(FatalExitStatus);
}
