// A run of one of the classical constants (e, phi, sqrtN, ln2, zeta3,
// catalan) from the command line: set-up, computation, its check, the
// result file in the layout of pi.txt (header naming the constant and the
// method, run information, totals, "<Name> = <integral part>." and the
// digits) or the compressed result, and the exit status.
#pragma once
#include <cstdint>
#include <cstdio>

#include "constants/classical_constants.h"

struct ClassicalRunOptions {
  int32_t memoryMode = 0;    // 0 memory, 1 basic disk, 2 advanced disk
  bool compressed = false;
  bool verify = false;       // run the second computation of the series constants
  int32_t fftSizeK = 0;      // 0: the size that makes every product one transform
  // The disk modes of e, zeta3 and catalan: stop after the first series step
  // that ends past this many seconds (-1: after the last step, 0: never),
  // writing the resume file.
  double threshold = 0;
  // A resumed run: the resume file after its line 8 (RunParameters filled
  // from it), and the seconds of the earlier runs. The run continues from
  // the state the file saved, appends its report to the result file begun
  // by the first run and removes the resume file when it finishes.
  FILE* resume = nullptr;
  double previousSeconds = 0;
};

// The FFT size a run takes (the --fft size rounded as the dialogue rounds
// it, or the fastest) and about the memory it needs, in K.
int32_t ClassicalRunFftSize(double digitCount, const ClassicalRunOptions& options);
double ClassicalRunMemoryK(double digitCount, const ClassicalRunOptions& options);

// Returns the exit status: 0 when the digits were written (or the run
// stopped at its threshold, the resume file written) and every check
// that ran passed, CheckFailedStatus when a check failed (the digits are
// still written), RefusedStatus for a count or a mode that is refused (the
// command line refuses them before, with its own message).
int RunClassicalConstant(const ConstantChoice& choice, double digitCount, const ClassicalRunOptions& options);

// For the help and the refusals: the names `torvex run` takes for them.
constexpr const char* ClassicalConstantNames = "e, phi, sqrtN (N from 2 to 1000, not a square), ln2, zeta3, catalan";
