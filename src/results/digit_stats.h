// How evenly the digits of a result fall: the count of each digit, the
// chi-square statistic against ten equally likely digits with its p-value,
// and each digit's longest run.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "results/digit_source.h"

struct DigitRun {
  int64_t length = 0;    // 0 when the digit does not occur
  int64_t position = 0;  // position of the run's first digit (the earliest of the longest)
};

struct DigitStats {
  int64_t first = 0, last = 0;  // positions first .. last were counted
  std::array<int64_t, 10> counts{};
  std::array<DigitRun, 10> longest{};
  double chiSquare = 0;
  double pValue = 0;
};

// sum over the digits of (count - n/10)^2 / (n/10), n the sum of the counts.
double ChiSquareOfCounts(const std::array<int64_t, 10>& counts);
// The probability that a chi-square variable of 9 degrees of freedom is at
// least x: Q(9/2, x/2), in closed form since 9 is odd.
double ChiSquarePValue9(double x);

// The statistics of the digits at positions first .. last (1 <= first <=
// last <= source.Digits()), on plan.threads threads in blocks of
// plan.blockDigits (the range and overlap of plan are set here). False,
// with the reason, when the source cannot be read.
bool ComputeDigitStats(const DigitSource& source, int64_t first, int64_t last, ScanPlan plan, DigitStats& stats,
                       std::string& error);
