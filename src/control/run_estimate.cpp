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

// Pi by modes: memory, basic disk, advanced disk (one thread, 15-core
// machine of the README, the fastest FFT size, text output).
const Shares PiShares[3][SizePoints] = {
    {{1, 77, 13, 3, 6, 0, 3}, {0.5, 86, 7.6, 3.6, 2.5, 0, 2.5}, {0.5, 84, 7.7, 4.9, 3.3, 0, 1.6},
     {0.5, 85.4, 6.8, 4.7, 3.0, 0, 1.0}},
    {{1, 66, 13, 16, 5, 0, 3}, {0.5, 77.5, 10, 8.5, 3.8, 0, 2.5}, {0.5, 81, 8.7, 6.5, 3.6, 0, 1.5},
     {0.5, 80.7, 8.6, 5.7, 4.0, 0, 0.9}},
    {{1, 69, 15, 8, 7, 0, 1}, {0.5, 75, 13.4, 5.4, 5.9, 0, 0.8}, {0.5, 76, 13.1, 5.2, 5.7, 0, 0.7},
     {0.5, 80.3, 11.1, 4.5, 4.2, 0, 0.5}},
};
// sqrt(2) by modes: set-up, root, square, output.
const double Sqrt2Shares[3][SizePoints][4] = {
    {{1, 55, 20, 24}, {0.5, 57, 20, 22.5}, {0.5, 60, 23, 16.5}, {0.5, 61, 25, 13.5}},
    {{1, 52, 27, 20}, {0.5, 55, 27, 17.5}, {0.5, 55, 33, 11.5}, {0.5, 56, 34, 9.5}},
    {{1, 48, 42, 9}, {0.5, 50, 42, 7.5}, {0.5, 51, 42, 6.5}, {0.5, 52, 42, 5.5}},
};

// Seconds of the whole run at the fastest FFT size, one thread, at the size points.
const double PiSeconds[3][SizePoints] = {{0.031, 0.275, 4.27, 71.5}, {0.038, 0.316, 4.9, 75.6}, {0.087, 0.9, 10.7, 157}};
const double Sqrt2Seconds[3][SizePoints] = {{0.004, 0.035, 0.42, 6}, {0.005, 0.044, 0.58, 8}, {0.01, 0.09, 1.0, 14}};
// Of the series' work, the share that does not grow with the terms done:
// the steps' own splitting; the merges with the accumulated numbers grow
// as those lengthen (measured at 10^7 digits: in the advanced mode the last
// step takes 1.4 times the first full one, in memory 1.2 times).
const double SeriesSplitShare[3] = {0.87, 0.85, 0.75};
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
      for (int i = 0; i < SizePoints; i++) column[i] = Sqrt2Shares[mode][i][k];
      share[int(phases[k])] = Interpolate(column, low, weight);
    }
    model.expectedSeconds = SecondsAt(Sqrt2Seconds[mode], shape.digitCount);
  }
  // The measured points are whole runs: their shares make the whole.
  double measured = 0;
  for (int i = 0; i < RunPhaseCount; i++) measured += share[i];
  // Packing the digits takes about a third of the time of their text; a
  // slower FFT size stretches the computation, not the writing.
  double output = share[int(RunPhase::Output)];
  if (shape.compressed) share[int(RunPhase::Output)] = output *= 0.3;
  double sum = 0;
  for (int i = 0; i < RunPhaseCount; i++) {
    if (i != int(RunPhase::Output) && i != int(RunPhase::SetUp)) share[i] *= shape.timeFactor;
    sum += share[i];
  }
  model.expectedSeconds *= sum / measured;
  if (shape.secondSeries) {
    // Once more without the writing of text, then a read of both results.
    share[int(RunPhase::SecondSeries)] = sum - output;
    model.expectedSeconds *= (2 * sum - output) / sum;
    sum = 2 * sum - output;
  }
  for (int i = 0; i < RunPhaseCount; i++) share[i] /= sum;
  model.seriesSplitShare = SeriesSplitShare[mode];
  return model;
}
