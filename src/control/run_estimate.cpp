#include "control/run_estimate.h"

#include <algorithm>
#include <cmath>

namespace {
// Measured shares of the phases (in percent of the run without a second
// series) at 10^5, 10^6, 10^7 and 10^8 digits, interpolated in the
// logarithm of the digit count.
struct Shares {
  double setUp, series, division, invSqrt, finalProduct, check, output;
};
constexpr int SizePoints = 4;
const double SizeLog10[SizePoints] = {5, 6, 7, 8};

// Pi by modes: memory, basic disk, advanced disk.
const Shares PiShares[3][SizePoints] = {
    {{2, 62, 14, 7, 5, 0, 10}, {1, 66, 14, 7, 5, 0, 7}, {1, 68, 14, 7, 5, 0, 5}, {1, 70, 14, 6, 5, 0, 4}},
    {{2, 62, 14, 7, 5, 0, 10}, {1, 66, 14, 7, 5, 0, 7}, {1, 68, 14, 7, 5, 0, 5}, {1, 70, 14, 6, 5, 0, 4}},
    {{2, 62, 14, 7, 5, 0, 10}, {1, 66, 14, 7, 5, 0, 7}, {1, 68, 14, 7, 5, 0, 5}, {1, 70, 14, 6, 5, 0, 4}},
};
// sqrt(2): set-up, root, square, output (the series slots unused).
const double Sqrt2Shares[SizePoints][4] = {{2, 55, 28, 15}, {1, 60, 29, 10}, {1, 62, 30, 7}, {1, 63, 31, 5}};

// Seconds of pi at the fastest FFT size, one thread, at the size points.
const double PiSeconds[3][SizePoints] = {
    {0.1, 1.2, 16, 210}, {0.15, 1.6, 21, 280}, {0.2, 2.0, 25, 330}};
const double Sqrt2Seconds[3][SizePoints] = {{0.02, 0.25, 3.2, 42}, {0.04, 0.4, 5, 60}, {0.05, 0.5, 6, 70}};
// Of the series' work, the share of the steps' own splitting (the rest
// merges with the accumulated numbers, which grow step by step).
const double SeriesSplitShare = 0.6;

// Position of digits between the size points: index and weight of the upper point.
void Between(double digits, int& low, double& weight) {
  double x = std::log10(std::max(digits, 1.0));
  if (x <= SizeLog10[0]) {
    low = 0;
    weight = 0;
    return;
  }
  for (low = 0; low < SizePoints - 2 && x > SizeLog10[low + 1]; low++) {
  }
  weight = std::min(1.0, (x - SizeLog10[low]) / (SizeLog10[low + 1] - SizeLog10[low]));
}

double Interpolate(const double* values, int low, double weight) {
  return values[low] * (1 - weight) + values[low + 1] * weight;
}

// Seconds at a digit count from the measured points: beyond the last point
// the time grows as d log^2 d.
double SecondsAt(const double* points, double digits) {
  double x = std::log10(std::max(digits, 1.0));
  if (x > SizeLog10[SizePoints - 1]) {
    double top = std::pow(10.0, SizeLog10[SizePoints - 1]);
    double r = std::log(digits) / std::log(top);
    return points[SizePoints - 1] * digits / top * r * r;
  }
  int low;
  double weight;
  Between(digits, low, weight);
  // Geometric between the points: time grows by about ten per decade.
  double a = std::log(points[low]), b = std::log(points[low + 1]);
  if (x < SizeLog10[0]) return points[0] * digits / std::pow(10.0, SizeLog10[0]);
  return std::exp(a * (1 - weight) + b * weight);
}
}  // namespace

ProgressModel EstimateRun(const RunShape& shape) {
  ProgressModel model;
  int mode = std::clamp(int(shape.memoryMode), 0, 2);
  int low;
  double weight;
  Between(shape.digitCount, low, weight);
  double* share = model.share;
  if (shape.pi) {
    double column[SizePoints];
    auto take = [&](double Shares::*field) {
      for (int i = 0; i < SizePoints; i++) column[i] = PiShares[mode][i].*field;
      return Interpolate(column, low, weight);
    };
    share[int(RunPhase::SetUp)] = take(&Shares::setUp);
    share[int(RunPhase::Series)] = take(&Shares::series);
    share[int(RunPhase::Division)] = take(&Shares::division);
    share[int(RunPhase::InvSqrt)] = take(&Shares::invSqrt);
    share[int(RunPhase::FinalProduct)] = take(&Shares::finalProduct);
    share[int(RunPhase::Check)] = take(&Shares::check);
    share[int(RunPhase::Output)] = take(&Shares::output);
    model.expectedSeconds = SecondsAt(PiSeconds[mode], shape.digitCount);
  } else {
    double column[SizePoints];
    const RunPhase phases[4] = {RunPhase::SetUp, RunPhase::Root, RunPhase::Square, RunPhase::Output};
    for (int k = 0; k < 4; k++) {
      for (int i = 0; i < SizePoints; i++) column[i] = Sqrt2Shares[i][k];
      share[int(phases[k])] = Interpolate(column, low, weight);
    }
    model.expectedSeconds = SecondsAt(Sqrt2Seconds[mode], shape.digitCount);
  }
  // A slower FFT size stretches the computation, not the writing.
  double output = share[int(RunPhase::Output)];
  if (shape.compressed) share[int(RunPhase::Output)] = output *= 0.3;
  double sum = 0;
  for (int i = 0; i < RunPhaseCount; i++) {
    if (i != int(RunPhase::Output) && i != int(RunPhase::SetUp)) share[i] *= shape.timeFactor;
    sum += share[i];
  }
  model.expectedSeconds *= sum / 100;
  if (shape.secondSeries) {
    // Once more without the writing of text, then a read of both results.
    share[int(RunPhase::SecondSeries)] = sum - output;
    model.expectedSeconds *= (2 * sum - output) / sum;
    sum = 2 * sum - output;
  }
  for (int i = 0; i < RunPhaseCount; i++) share[i] /= sum;
  model.seriesSplitShare = SeriesSplitShare;
  return model;
}
