#include "control/run_parameters.h"

#include <sys/resource.h>
#include <unistd.h>

#include "constants/series.h"
#include "fft/fft.h"
#include "modular/ntt.h"
#include "runtime/runtime.h"
#include "runtime/threads.h"

RunParametersRecord RunParameters;
int32_t SeriesFormula = 0;

namespace {
// A fatal error copies the result file named in the run's parameters, from
// the first one set on: the runtime below control is handed the name.
[[maybe_unused]] const bool ResultFileRegistered = (SetErrorReportResultFile(RunParameters.resultFileName), true);
}  // namespace

namespace {
// The estimates are measured figures kept as the decimal literals they were
// published with (37.3333 is not 112/3): the printed values depend on it.
const ModeEstimate Estimates[3] = {
    {0, 6, 40.0, 37.3333, 2.0, 1.333, 0.0},
    {1, 7, 48.0, 42.6666, 0.0, 0.0, 2.0},
    {2, 8, 48.0, 42.6666, 0.0, 0.0, 4.0},
};

// Time of each row relative to the fastest row of its mode (0: not offered).
const double TimeFactors[3][8] = {
    {0, 1.1, 1.3, 1.7, 2.7, 4.7, 0, 0},
    {0, 0, 1.3, 1.8, 3.0, 5.1, 7.3, 0},
    {0, 0, 0, 1.1, 1.2, 1.4, 1.9, 2.5},
};
}  // namespace

const ModeEstimate& EstimateOfMode(int32_t memoryMode) {
  return Estimates[memoryMode >= 0 && memoryMode <= 2 ? memoryMode : 0];
}

double TimeFactorOfRow(int32_t memoryMode, int32_t row) {
  if (memoryMode < 0 || memoryMode > 2 || row < 0 || row > 7) return 0;
  return TimeFactors[memoryMode][row];
}

int32_t LargestFftK(double digitCount) {
  int32_t k = 1;
  if (digitCount > 12288)
    while (k * 12.0 * 1024 < digitCount && k < MaxFftKLimit) k *= 2;
  return k;
}

int32_t RoundFftSize(int64_t enteredK, int32_t maxFftK) {
  // Compare in k so that no entered value can overflow on its way to elements.
  int64_t m = maxFftK;
  while (m > 1 && m > enteredK) m /= 2;
  return int32_t(m * 1024);
}

double ThreadMemoryK(int32_t memoryMode, bool pi, double fftSize) {
  const int32_t threads = ThreadCount();
  if (threads <= 1) return 0.0;
  int32_t T = 4;
  while (double(T) * T < fftSize) T *= 2;
  double bytes = double(threads - 1) * double(FFTLaneBytes(T)) + 2.0 * 8.0 * double(FFTBufferSpareDoubles(T, threads));
  if (pi) bytes += double(SeriesTaskBytes(threads));
  // The advanced mode's transforms are twice the FFT size long.
  if (memoryMode == 2) bytes += double(threads - 1) * double(NTTLaneBytes(int32_t(2 * fftSize)));
  return bytes / 1024;
}

double PhysicalMemoryK(int32_t memoryMode, bool pi, double fftSize, double digitCount) {
  const ModeEstimate& e = EstimateOfMode(memoryMode);
  const double threads = ThreadMemoryK(memoryMode, pi, fftSize);
  if (pi) return fftSize * e.memoryPerKPi / 1024 + digitCount * e.fixedFactorPi / 1024 + threads;
  return fftSize * e.memoryPerKSqrt2 / 1024 + digitCount * e.fixedFactorSqrt2 / 1024 + threads;
}

double DiskMemoryK(int32_t memoryMode, double digitCount) {
  return digitCount * EstimateOfMode(memoryMode).diskFactor / 1024;
}

double AvailableMemoryK() {
  double bytes = double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGESIZE));
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && double(limit.rlim_cur) < bytes)
    bytes = double(limit.rlim_cur);
  return bytes / 1024;
}
