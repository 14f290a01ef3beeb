#include "constants/series.h"

#include <cmath>
#include <initializer_list>

#include "bignum/bigint_multiply.h"
#include "control/engine_setup.h"
#include "control/run_parameters.h"

int32_t BigLeafTerms = 0;
int32_t SmallLeafTerms = 0;
SmallInt LeafP, LeafT, LeafQ, LeafW;

namespace {
constexpr double ChudnovskyTermFactor = 0.07052186177715092;
constexpr double RamanujanTermFactor = 0.12531328320802004;
const double Ln10 = std::log(10.0);

bool Chudnovsky() { return SeriesFormula == 0; }

void SetLimbs(SmallInt& x, std::initializer_list<double> limbs) {
  int32_t i = 0;
  for (double d : limbs) x._Digits[i++] = d;
  x._N = i;
}

// A header on the spare limbs above x's value: the second half of a split
// is built there, so that no range needs memory of its own.
SmallInt Tail(const SmallInt& x) {
  SmallInt t;
  t._Digits = x._Digits + x._N;
  t._Alloc = x._Alloc - x._N;
  t._N = 0;
  t._Block = x._Block;
  return t;
}

BigInt Tail(const BigInt& x) {
  BigInt t;
  t._Digits = x._Digits + x._N;
  t._Alloc = x._Alloc - x._N;
  t._N = 0;
  t._Offset = 0;
  t._Block = x._Block;
  return t;
}

// Multipliers whose product stays below this are folded into one short
// product: LongShortMulSmallInt takes them exactly (each half of the
// multiplier times a limb, and their sum, stays below 2^53).
constexpr double FoldedFactorLimit = 1e15;

// x times each factor in turn, neighbouring factors folded into one
// multiplier while their product stays below FoldedFactorLimit: the same
// (non-negative) product with fewer passes over x.
void MultiplyByFactors(SmallInt& x, std::initializer_list<double> factors) {
  double m = 1.0;
  for (double f : factors) {
    if (m > 1.0 && m * f > FoldedFactorLimit) {
      ShortMulSmallInt(x, m, x);
      m = 1.0;
    }
    m *= f;
  }
  ShortMulSmallInt(x, m, x);
}

// p(k) = (u k - v)(2k - 1)(u k - 1), with u, v = 6, 5 (Chudnovsky) or 4, 3
// (Ramanujan), as short multipliers; DivideByP undoes it exactly, its three
// divisions in one pass.
void MultiplyByP(SmallInt& x, double k) {
  const double u = Chudnovsky() ? 6.0 : 4.0, v = Chudnovsky() ? 5.0 : 3.0;
  MultiplyByFactors(x, {u * k - v, 2.0 * k - 1.0, u * k - 1.0});
}

void DivideByP(SmallInt& x, double k) {
  const double u = Chudnovsky() ? 6.0 : 4.0, v = Chudnovsky() ? 5.0 : 3.0;
  TripleShortDivSmallInt(x, u * k - v, 2.0 * k - 1.0, u * k - 1.0, x);
}
}  // namespace

double SeriesTermFactor() { return Chudnovsky() ? ChudnovskyTermFactor : RamanujanTermFactor; }

double SeriesSizeConstant() { return (Chudnovsky() ? 16.1 : 9.48) * Ln10; }

int32_t SeriesTermCount(double digits) { return int32_t((digits + 100.0) * SeriesTermFactor() + 1.0); }

double SeriesTermSize(int32_t nterms) { return 3.0 * std::log(double(nterms)) + SeriesSizeConstant(); }

void SetSeriesLeafTerms(int32_t nterms) {
  const double g = SeriesTermSize(nterms);
  const double ln4 = std::log(1e4);
  BigLeafTerms = int32_t(1200.0 * ln4 / g);
  SmallLeafTerms = int32_t(30.0 * ln4 / g);
}

void SeriesLeaf(double a, double b, SmallInt& P, SmallInt& T, SmallInt& Q) {
  SmallInt& W = LeafW;
  const bool chudnovsky = Chudnovsky();
  SetLimbs(P, {1.0});
  for (double k = a + 1; k <= b; k++) MultiplyByP(P, k);
  CopySmallInt(P, Q);
  SetLimbs(T, {0.0});

  // Downward over the terms: before term k, Q holds P(a, k) Q(k, b), which
  // the term needs; multiplying by q(k) and dividing by p(k) (exactly) then
  // gives P(a, k-1) Q(k-1, b) for the next one, and Q(a, b) at the end.
  for (double k = b; k > a; k--) {
    if (chudnovsky) {
      SetLimbs(W, {140134.0, 545.0});  // 545140134
      ShortMulSmallInt(W, k, W);
      W._Digits[0] += 13591409.0;
    } else {
      SetLimbs(W, {26390.0 * k + 1103.0});
    }
    UpdateSmallInt(W);
    MulSmallInt(W, Q, W);
    // The Chudnovsky terms alternate: odd ones add, even ones subtract.
    if (!chudnovsky || int64_t(k) % 2 == 1)
      AddSmallInt(T, W, T);
    else
      SubstractSmallInt(T, W, T);

    if (chudnovsky)
      SetLimbs(W, {32000.0, 58860.0, 10939.0});  // 10939058860032000
    else
      SetLimbs(W, {907232.0, 3073.0});  // 3073907232
    MultiplyByFactors(W, {k, k, k});
    MulSmallInt(Q, W, Q);
    DivideByP(Q, k);
  }
}

void SplitSeriesSmall(double a, double b, SmallInt& P, SmallInt& T, SmallInt& Q) {
  // A range of one term is always a leaf, whatever the setting: its halves
  // would be itself and an empty one.
  if (b - a <= SmallLeafTerms || b - a <= 1) {
    SeriesLeaf(a, b, P, T, Q);
    return;
  }
  const double m = std::floor((a + b) / 2);
  SplitSeriesSmall(a, m, P, T, Q);
  SmallInt P2 = Tail(P), T2 = Tail(T), Q2 = Tail(Q);
  SplitSeriesSmall(m, b, P2, T2, Q2);

  // T = Q2 T + P T2, P = P P2, Q = Q Q2. Each tail is read before the
  // in-place result that grows over it is written: T2 goes into W before T
  // grows, and P2, Q2 are consumed before P, Q are overwritten.
  SmallInt& W = LeafW;
  MulSmallInt(P, T2, W);
  MulSmallInt(Q2, T, T);
  AddSmallInt(T, W, T);
  MulSmallInt(P, P2, W);
  CopySmallInt(W, P);
  MulSmallInt(Q, Q2, W);
  CopySmallInt(W, Q);
}

void SplitSeriesBig(double a, double b, BigInt& P, BigInt& T, BigInt& Q, bool needP) {
  if (b - a <= BigLeafTerms || b - a <= 1) {
    SplitSeriesSmall(a, b, LeafP, LeafT, LeafQ);
    SmallIntToBigInt(LeafP, P);  // always: the caller's merge may read it
    SmallIntToBigInt(LeafT, T);
    SmallIntToBigInt(LeafQ, Q);
    return;
  }
  const double m = std::floor((a + b) / 2);
  SplitSeriesBig(a, m, P, T, Q, true);
  BigInt P2 = Tail(P), T2 = Tail(T), Q2 = Tail(Q);
  SplitSeriesBig(m, b, P2, T2, Q2, needP);
  // T = Q2 T + P T2, Q = Q2 Q and P = P P2 with one inverse transform for T:
  // every factor is transformed before an output is written, so the results
  // may grow over the tails that hold the second half.
  TwoMulBigInt(RunFFTState.Work, Q2, P, T, T2, Q, needP ? &P2 : nullptr, T, Q, needP ? &P : nullptr);
}

namespace {
// Natural log of q(k) and a bound on ln(T(a, b) / Q(a, b)): |T| is at most
// Q(a, b) times f(b) times the sum of rho^j, rho the largest p(k)/q(k).
double LnQ(double k) {
  return 3.0 * std::log(k) + (Chudnovsky() ? std::log(10939058860032000.0) : std::log(3073907232.0));
}
double LnTOverQ(double b) {
  const double rho = Chudnovsky() ? 72.0 / 10939058860032000.0 : 32.0 / 3073907232.0;
  const double f = Chudnovsky() ? 13591409.0 + 545140134.0 * b : 1103.0 + 26390.0 * b;
  const double bound = std::log(f * rho / (1.0 - rho));
  return bound > 0.0 ? bound : 0.0;
}

// ln Q(a, b), from the sum of ln q(k).
double LnQSum(int32_t a, int32_t b) {
  double size = 0.0;
  for (int32_t k = a + 1; k <= b; k++) size += LnQ(double(k));
  return size;
}

// Whether SplitSeriesBig can sum the step (a, b] into numbers of N/3 limbs
// (which the products that merge it need) and, when it is longer than a leaf,
// merge its two halves with TwoMulBigInt, whose factors take at most
// (N/2)/3 limbs each. Sizes are those of the larger of Q and |T|.
bool StepFits(int32_t N, int32_t a, int32_t b) {
  // x needs floor(ln x / ln 10^12) + 1 limbs; a hair of room covers the
  // rounding of the sums of logarithms.
  const double limb = std::log(1e12), slack = 1e-6;
  auto fits = [&](double lnSize, int32_t limbs) { return lnSize + slack < limb * limbs; };
  const int32_t m = int32_t(std::floor((double(a) + double(b)) / 2));
  const double low = LnQSum(a, m), high = LnQSum(m, b);
  if (!fits(low + high + LnTOverQ(double(b)), N / 3)) return false;
  if (b - a <= BigLeafTerms) return true;
  const int32_t half = (N / 2) / 3;
  return fits(low + LnTOverQ(double(m)), half) && fits(high + LnTOverQ(double(b)), half);
}

// The size estimate of the schedule uses the size constant c, which for the
// Ramanujan series is a little below ln 3073907232, and a step of an odd
// number of terms gives its upper half the extra, larger, term: near the end
// of the series a step can come out too large by a limb for its merge. Such
// a step is cut in two at its middle; a schedule without one is unchanged.
void CutOversizedSteps(int32_t N, std::vector<int32_t>& s) {
  for (size_t k = 0; k + 1 < s.size();) {
    const int32_t a = s[k], b = s[k + 1];
    if (b - a >= 2 && !StepFits(N, a, b)) {
      s.insert(s.begin() + std::ptrdiff_t(k) + 1, int32_t(std::floor((double(a) + double(b)) / 2)));
      continue;  // check the lower piece again, then the upper one
    }
    k++;
  }
}
}  // namespace

int32_t SeriesSchedule(int32_t N, int32_t nterms, double c, std::vector<int32_t>& breakpoints) {
  const double g = 3.0 * std::log(double(nterms)) + c;
  const double h = std::log(1e12) * double(N / 3);  // the size of N/3 limbs
  int32_t l = int32_t(h / g);                        // the shortest step
  if (l < 1) l = 1;
  const double w = g * (std::trunc(std::log2(double(l))) + 2.0);  // a margin
  breakpoints.assign(size_t(nterms / l) + 3, 0);

  // Steps grow a term at a time while the estimated size of their Q leaves
  // room: the early terms are smaller than the largest one.
  double s = 0.0;
  int32_t i = 0;
  while (s < nterms) {
    const double sl = s + l, sh = s + l / 2.0;
    double E = 6.0 * (sl * std::log(sl) - sh * std::log(sh)) + (c + 1.0) * l;
    s += l;
    while (E + w < h) {
      E += 3.0 * std::log(s) + c + 1.0;
      s += 1.0;
    }
    if (size_t(i + 1) >= breakpoints.size()) breakpoints.resize(size_t(i) + 2, 0);
    breakpoints[size_t(i) + 1] = int32_t(s);
    i++;
  }
  breakpoints[0] = 0;

  // Keep the first half of the grown steps; beyond it steps of the shortest
  // length, which hold l terms of the largest size each.
  int32_t j = i / 2 + 1;
  if (breakpoints[size_t(j)] < nterms) {
    const int32_t from = breakpoints[size_t(j)];
    for (int32_t t = 1;; t++) {
      if (size_t(j + 1) >= breakpoints.size()) breakpoints.resize(size_t(j) + 2, 0);
      breakpoints[size_t(++j)] = from + t * l;
      if (breakpoints[size_t(j)] >= nterms) break;
    }
  }
  breakpoints.resize(size_t(j) + 1);
  breakpoints[size_t(j)] = nterms;
  CutOversizedSteps(N, breakpoints);
  return int32_t(breakpoints.size()) - 2;
}
