// The cost model behind the time left: the share of each phase of a run and
// its expected time before anything is measured, from runs measured at
// several sizes (bench/estimate_accuracy.sh), scaled by the FFT size table's
// time factor of the chosen size. The display then scales it by the speed it
// measures.
#pragma once
#include <cstdint>

#include "runtime/progress.h"

struct RunShape {
  bool pi = true;
  int32_t memoryMode = 0;
  double digitCount = 0;
  double timeFactor = 1;  // of the chosen FFT row against the fastest (1 for the fastest)
  bool compressed = false;
  bool secondSeries = false;  // --verify: the whole computation once more
};

ProgressModel EstimateRun(const RunShape& shape);
