// What the checks of a computation found, for the verdict of the run: the
// checks of the stages after the series (quotient, inverse square root,
// final product) report here, and the run driver prints "The computation
// seems OK" only when none failed.
#pragma once

#include <cstdint>

struct CheckReport {
  int failed = 0;          // checks that failed
  char first[160] = "";    // what the first of them checked
  // Called, when set, with the limbs of a stage's result before its check
  // ("quotient", "inverse square root"): lets a test put a fault into it.
  // Null in a run.
  void (*StageFault)(const char* stage, double* limbs, int32_t n) = nullptr;
};
// Hands a stage's result to the report's StageFault, when there is one.
void PutStageFault(CheckReport* report, const char* stage, double* limbs, int32_t n);

// Records a check's outcome: a failure is printed at once and, without a
// report to go to, is fatal (never a silent continue).
void ReportCheck(CheckReport* report, bool passed, const char* what);
