// The parameters of one run, filled by the dialogue or by the resume file and
// read by the drivers, the writers and the error report.
// Owns: RunParameters, SeriesFormula.
#pragma once
#include <cstdint>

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
