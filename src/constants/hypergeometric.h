// Binary splitting of the hypergeometric series of the classical constants
// (e, logarithms, zeta(3), Catalan's constant):
//   value = (1 / d) sum_{m >= 0} s^m a(m) prod_{i = 1 .. m} p(i) / q(i)
// with whole-number factors p, q, a quadratic a and a sign s of 1 or -1.
// Term j = m + 1 of the split takes the ratio p(m) / q(m), the first term
// 1 / d, so that the whole value is T(0, n) / Q(0, n) of the split.
// Ranges of terms are summed term by term and merged by schoolbook products
// in SmallInt, then by FFT products in BigInt, whose numbers are cut to the
// precision of the result once they outgrow it; a division ends the sum.
#pragma once
#include <cstdint>
#include <functional>

#include "bignum/bigint.h"
#include "constants/pi_basic_disk.h"
#include "disk/disk_workspace.h"
#include "disk/diskint.h"
#include "fft/fft.h"

// Factors of a ratio's p(i) or q(i): whole numbers below 2^53.
struct SeriesFactors {
  int count = 0;
  // Only the first `count` are read: a ratio with few factors need not
  // clear the rest (e's leaves form one a term).
  double f[10];
};

struct HypergeometricSeries {
  double firstDenominator = 1;        // d, at most 10^15
  SeriesFactors (*p)(double i) = nullptr;  // null: p(i) = 1
  SeriesFactors (*q)(double i) = nullptr;
  double a[6] = {1, 0, 0, 0, 0, 0};   // a(m) = a0 + a1 m + ... + a5 m^5
  bool alternating = false;           // s = -1
  // Decimal digits gained per term (log10 of the ratio's limit q/p), and
  // for series whose ratio tends to 0 (e) the terms come from the log of
  // the factorial instead.
  double digitsPerTerm = 0;
  bool factorialRatio = false;
  // A whole number by which p(i) and q(i) of every even i are both smaller
  // than the linear forms of the odd i give (a factor the ratio cancels).
  double evenDivisor = 1;
};

// Terms m = 0 .. count - 1 for digitCount digits with guardDigits more.
int32_t HypergeometricTermCount(const HypergeometricSeries& s, double digitCount, double guardDigits);
// The largest digit count whose terms the series counts in 32 bits, with
// room to spare (no limit below 10^15 for the factorial ratio).
double LargestSeriesDigitCount(const HypergeometricSeries& s);

// Limbs of precision kept for digitCount digits (100 guard digits).
int32_t ConstantPrecisionLimbs(double digitCount);
// The FFT length with which the products of numbers of that precision take
// one transform each.
int32_t ConstantFftSize(double digitCount);

// The series value to `limbs` limbs of precision, as a BigInt with its own
// block: the value is sum limb[i] 10^(12 (i + _Offset)). The products work
// in w (any length; a longer one gives fewer piece products).
void SumHypergeometric(FFTWorkspace& w, const HypergeometricSeries& s, double digitCount, int32_t limbs,
                       BigInt& value);

// The exact P, Q, T of the terms j = a + 1 .. b of a series summed to
// `terms` terms (which sets the leaf sizes), each with its own block; P is
// left empty (null block) when not needP, or when p = 1.
struct SeriesRange {
  BigInt P, Q, T;
};
void SplitHypergeometricRange(FFTWorkspace& w, const HypergeometricSeries& s, int32_t terms, double a, double b,
                              bool needP, SeriesRange& range);
// Terms of a step whose exact P, Q, T fit `limbs` limbs (an even count for
// an alternating series, so that every step starts with the same sign).
int32_t HypergeometricStepTerms(const HypergeometricSeries& s, int32_t terms, int32_t limbs);
// Decimal digits by which term a lies below the first: the digits that the
// terms from a on no longer need.
double RangeSmallness(const HypergeometricSeries& s, double a);

// Moves a value into the result layout: the fraction limbs alone, limb
// _N - 1 the first twelve digits after the point, exactly `limbs` of them
// (zero limbs below a short value); returns the integral part. value keeps
// its block.
double ToFractionLayout(BigInt& value, int32_t limbs);

// x = x / d to the capacity of x (both positive, d of at most `limbs`
// limbs, cut to them when longer).
void DivideToPrecision(FFTWorkspace& w, BigInt& x, BigInt& d, int32_t limbs);
// A record of capacity n with a block of n + 3 limbs.
void NewWorkBigInt(BigInt& x, int32_t n);
// Drops the lowest limbs of x beyond `keep`, keeping the weight of the rest.
void KeepTopLimbs(BigInt& x, int32_t keep);

// The series' value in the result layout, ConstantPrecisionLimbs(digitCount)
// fraction limbs in result (own block); returns the integral part.
double SeriesInResultLayout(FFTWorkspace& w, const HypergeometricSeries& s, double digitCount, BigInt& result);
// The check by a second series: the count of the last of digitCount digits
// of first (with its integral part) that the series' value does not confirm.
double WrongDigitsAgainstSeries(FFTWorkspace& w, const HypergeometricSeries& s, double digitCount,
                                const BigInt& first, double integral);

// The series' value in the disk modes (constant_series_disk.cpp): steps of
// one transform merged, from the last to the first, into the disk numbers
// of T and Q, then the disk division. A run may stop after a step once its
// threshold has passed, handing the stage and the two carried records to
// Save, and a later run goes on from them.
struct SeriesDiskLayout {
  int32_t limbs = 0;       // of the result's precision
  int32_t terms = 0;
  int32_t stepTerms = 0;   // terms of one step
  int32_t steps = 0;       // steps 0 .. steps - 1, the last one partial
  int64_t exactLimbs = 0;  // a bound of the limbs of the exact Q of every term
};
SeriesDiskLayout SeriesLayoutOnDisk(const HypergeometricSeries& s, int32_t fftSize, double digitCount);

// The files of one sum: T (which ends holding the value), Q and a scratch
// number. A second sum beside a first one takes names of its own.
struct SeriesDiskNames {
  const char* T = "PP";
  const char* Q = "QQ";
  const char* scratch = "AA";
};

struct SeriesDiskRun {
  int32_t fftSize = 0;
  double digitCount = 0;
  double previousSeconds = 0;  // spent by the earlier runs of this computation
  double threshold = 0;        // seconds: 0 none, -1 stop after the last step
  const DiskPiState* resume = nullptr;  // stage >= 0: the next step; -1: the division
  std::function<void(double totalSeconds, const DiskPiState& state)> save;
  SeriesDiskNames names;
};

// Returns 1 when value (files of names.T) holds the series' value, its
// limbs summing limb[i] 10^(12 (i + _Offset)), integral limbs included; 0
// when the run stopped at its threshold after handing its state to save.
int SumSeriesOnDisk(DiskWorkspace& dw, const HypergeometricSeries& s, const SeriesDiskRun& run, DiskInt& value);
// The fraction limbs of such a value (the same files, below the unit limb)
// into fraction; returns the integral part (below 10^12).
double FractionOfDiskValue(const DiskInt& value, DiskInt& fraction);
// The whole value again from the fraction record and the integral part.
DiskInt WholeOfDiskFraction(const DiskInt& fraction, double integral);
// How many of the last of digitCount digits a and b (whole values on disk)
// do not share: their difference goes through scratch (a record of its own
// files, capacity set here).
double WrongDigitsBetweenOnDisk(const DiskInt& a, const DiskInt& b, DiskInt& scratch, double digitCount);
