/*
 * Failed checks warn and are counted in the report, or end the run without one.
 */
#include "constants/check_report.h"

#include <cstdio>

#include "runtime/runtime.h"

void ReportCheck(CheckReport* report, bool passed, const char* what) {
  if (passed) return;
  if (report == nullptr) FatalError("ERROR, the check of %s failed", what);
  std::printf("\nWARNING, the check of %s failed\n", what);
  std::fflush(stdout);
  // A count still at 0 marks the first failure, whose text is cut to 159 characters.
  if (report->failed++ == 0) std::snprintf(report->first, sizeof report->first, "%s", what);
}

void PutStageFault(CheckReport* report, const char* stage, double* limbs, int32_t n) {
  if (report != nullptr && report->StageFault != nullptr) report->StageFault(stage, limbs, n);
}
