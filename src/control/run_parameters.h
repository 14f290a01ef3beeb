// The parameters of one run, filled by the dialogue or by the resume file and
// read by the drivers, the writers and the error report, with the sizing
// rules the dialogue offers them by: the largest FFT size for a digit count,
// the rounding of an entered size, and the memory and disk estimates.
// Owns: RunParameters, SeriesFormula.
#pragma once
#include <cstdint>

#include "runtime/design_limits.h"

struct RunParametersRecord {
  int32_t constantChoice = 0;   // 0 Chudnovsky, 1 Ramanujan, 2 sqrt(2), 3 decompress
  double digitCount = 0;        // integral, at least 10000
  int32_t memoryMode = 0;       // 0 standard, 1 basic disk, 2 advanced disk
  int32_t fftSize = 0;          // elements
  int32_t compressedOutput = 0; // 0 text, 1 compressed
  char resultFileName[32] = "";
  char baseName[32] = "";
};

extern RunParametersRecord RunParameters;
// 0 Chudnovsky, 1 Ramanujan: read by the series and the pi drivers.
extern int32_t SeriesFormula;

constexpr double MinDigitCount = 10000.0;


// What the dialogue prints for one memory mode: the rows of the FFT size
// table and the memory estimates, all in K (1024 bytes).
struct ModeEstimate {
  int32_t firstRow;      // row index of the fastest size offered
  int32_t endRow;        // exclusive
  double memoryPerKPi;   // memory per k of FFT size
  double memoryPerKSqrt2;
  double fixedFactorPi;  // memory growing with the digit count: digits * factor / 1024
  double fixedFactorSqrt2;
  double diskFactor;     // disk memory: digits * factor / 1024
};
const ModeEstimate& EstimateOfMode(int32_t memoryMode);
// " (Time: Fastest mode * %.1lf) " factor of pi row i in a mode (0 for none).
double TimeFactorOfRow(int32_t memoryMode, int32_t row);

// Smallest power of two k with 12288 k >= digitCount, 1 up to 12288 digits.
int32_t LargestFftK(double digitCount);
// The size used for an entered size of enteredK k (at least 1): the largest of
// maxFftK k, its half, its quarter ... not above it, in elements.
int32_t RoundFftSize(int64_t enteredK, int32_t maxFftK);

// Memory estimate, in K, of a computation with an FFT size in elements.
// The estimate includes ThreadMemoryK: what ThreadCount() threads add.
double PhysicalMemoryK(int32_t memoryMode, bool pi, double fftSize, double digitCount);
// K bytes that threads past the first add at FFT size fftSize: a column and
// row buffer lane each, for pi the rooms of the series' tasks, and in the
// advanced disk mode a scratch lane of the NTT each; 0 for one thread. It
// grows with the FFT size only, in every mode.
double ThreadMemoryK(int32_t memoryMode, bool pi, double fftSize);
double DiskMemoryK(int32_t memoryMode, double digitCount);

// What the machine can give this process, in K: its physical memory, lowered
// to the process's address-space limit when it has one.
double AvailableMemoryK();
