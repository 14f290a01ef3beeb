#include "constants/pi_memory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "bignum/bigint_multiply.h"
#include "bignum/bigint_newton.h"
#include "bignum/quotient_check.h"
#include "bignum/residue_check.h"
#include "bignum/smallint.h"
#include "constants/check_report.h"
#include "constants/series.h"
#include "runtime/check_build.h"
#include "runtime/progress.h"
#include "runtime/runtime.h"
#include "runtime/threads.h"

namespace {
void Progress(const char* text) {
  std::printf("%s", text);
  std::fflush(stdout);
}

// Drops the lowest limbs of a truncated number, keeping its value's weight.
void DropLowLimbs(BigInt& x, int32_t count) {
  if (x._N > count) {
    std::memmove(x._Digits, x._Digits + count, sizeof(double) * size_t(x._N - count));
    x._N -= count;
  } else {
    x._Digits[0] = 0.0;
    x._N = 1;
  }
  x._Offset += count;
}
// The residue of x's limbs at or above weight B^from, as their value there.
uint64_t ResidueAbove(const BigInt& x, int32_t from) {
  const int32_t drop = std::max(0, from - x._Offset);
  if (drop >= x._N) return 0;
  return MulResidue(ResidueOfLimbs(x._Digits + drop, x._N - drop, 1000000000000u),
                    ResidueOfBigIntScale(x._Offset + drop));
}
}  // namespace

void ComputePiInMemory(FFTWorkspace& w, int32_t N, double digitCount, int32_t formula, BigInt& result,
                       CheckReport* checks) {
  const bool ramanujan = formula != 0;
  const double c = SeriesSizeConstant(formula);

  // Sizes: 100 guard digits; the leaf sizes follow from the size g of a term.
  const double guarded = digitCount + 100;
  const int32_t nterms = SeriesTermCount(formula, digitCount);
  const int32_t margin = int32_t(std::log(double(nterms)));
  // With threads, the halves of a step summed at once need spare limbs.
  const int32_t spare = SeriesSpareLimbs(ThreadCount());
  const int32_t stepCapacity = N / 3 + 2 * margin + spare;
  int32_t M = std::max(int32_t(guarded * std::log(10.0) / std::log(1e12)) + 1, N / 3);

  // The leaf numbers, for this run's sizes.
  SeriesContext series;
  NewSeriesContext(series, formula, nterms);
  BigInt Ts, Qs, Tacc, Qacc, X, Ps;
  // Ts is free during the division: its limbs keep the copy of the divisor
  // that the check of the quotient needs (M + 2 limbs). A step's numbers
  // take a third of the transform and a few limbs, which covers it when the
  // transforms hold the whole result; shorter ones grow the block to it.
  const int32_t divisorLimbs = M + 2;
  NewBigInt(Ts, ChecksBuiltIn ? std::max(stepCapacity, divisorLimbs) : stepCapacity);
  Ts._Alloc = stepCapacity;
  double* const divisorRoom = Ts._Digits;
  NewBigInt(Qs, stepCapacity);
  NewBigInt(Tacc, M + 2 + spare);
  // Q of a step's sum goes into X, free by then, and the two trade their
  // blocks: a product into the limbs of its own long factor would stage
  // every piece of it first. Either block serves as either number.
  const int32_t exchanged = std::max(M + 2 + spare, std::max(M + 2, 2 * stepCapacity) + 2);
  NewBigInt(Qacc, exchanged);
  NewBigInt(X, exchanged);
  X._Alloc = M;
  // P of a step is only needed until its product with Tacc: it lives in the
  // lower half of X, which that product is the first to overwrite.
  auto placeP = [&] {
    Ps = X;
    Ps._Alloc = stepCapacity - 1;
  };
  placeP();
  std::printf("Total Physical Memory Allocated = %.0lf Kbytes\n", double(TotalAllocatedBytes) / 1024);

  std::vector<int32_t> s;
  const int32_t K = SeriesSchedule(series, N, nterms, c, s);
  std::printf("Computing series with index N=%ld\n", long(nterms));
  double start = GetSeconds();

  // The last step first, so that every earlier step only needs the
  // accumulated T and Q to the precision its own terms still reach.
  ReportProgressPhase(RunPhase::Series);
  std::printf("Starting step %ld\n", long(K));
  std::fflush(stdout);
  Tacc._Alloc = Qacc._Alloc = M + spare;
  CheckedSplitSeriesBig(w, series, s[K], nterms, Ps, Tacc, Qacc, false);
  Tacc._Alloc = Qacc._Alloc = M;
  ReportProgressSteps(nterms - s[K], nterms);
  int32_t keep = M - int32_t(double(M) * s[K] / nterms);
  int32_t excess = std::max(Tacc._N, Qacc._N) - keep;
  if (excess > 0) {
    DropLowLimbs(Tacc, excess);
    DropLowLimbs(Qacc, excess);
  }

  for (int32_t k = K - 1; k >= 0; k--) {
    std::printf("Starting step %ld ", long(k));
    std::fflush(stdout);
    CheckedSplitSeriesBig(w, series, s[k], s[k + 1], Ps, Ts, Qs, true);
    Progress(".");
    int32_t L = M - int32_t(double(s[k]) / nterms * M);
    Qacc._Alloc = Tacc._Alloc = L;
    X._Alloc = L - (Ts._N - Ps._N);
    // T = Ts Qacc + Ps Tacc, Q = Qs Qacc.
    MulBigInt(w, Ps, Tacc, X);
    Progress(".");
    // Both products by Qacc take the residues of its pieces once.
    PieceResidues qPieces;
    MulBigInt(w, Ts, Qacc, Tacc, false, &qPieces);
    Progress(".");
    Tacc._Alloc += 1;
    AddBigInt(Tacc, X, Tacc);
    Tacc._Alloc -= 1;
    X._Alloc = L;
    MulBigInt(w, Qs, Qacc, X, false, &qPieces);
    std::swap(Qacc, X);
    X._Alloc = M;
    placeP();
    Progress("\n");
    ReportProgressSteps(nterms - s[k], nterms);
  }
  std::printf("Series computing time : %.2lf\n", GetSeconds() - start);

  // S Q from the accumulated Q and T of the whole series.
  M = M + 1;
  Tacc._Alloc = X._Alloc = M;
  // Checked by residues: the short products are exact, and the sum keeps
  // the limbs of both terms at or above the higher of their offsets.
  const uint64_t qResidue = ResidueOfBigInt(Qacc);
  if (!ramanujan) {
    // 13591409 Q - T, with 13591410 = 61 * 210 * 1061 in small factors.
    ShortMulBigInt(Qacc, 61, X);
    ShortMulBigInt(X, 210, X);
    ShortMulBigInt(X, 1061, X);
    SubstractBigInt(X, Qacc, X);
  } else {
    ShortMulBigInt(Qacc, 1103, X);
  }
  const uint64_t xResidue = ResidueOfBigInt(X);
  bool combined = xResidue == MulResidue(qResidue, ramanujan ? 1103 : 13591409);
  const int32_t from = std::max(X._Offset, Tacc._Offset);
  // X's limbs all count when the sum starts at its bottom: its residue is at hand.
  const uint64_t xAbove = from <= X._Offset ? xResidue : ResidueAbove(X, from), tAbove = ResidueAbove(Tacc, from);
  if (!ramanujan)
    SubstractBigInt(X, Tacc, Tacc);
  else
    AddBigInt(X, Tacc, Tacc);
  PutStageFault(checks, "sum", Tacc._Digits, Tacc._N);
  combined = combined && ResidueOfBigInt(Tacc) == (ramanujan ? AddResidue(xAbove, tAbove) : SubResidue(xAbove, tAbove));
  ReportCheck(checks, combined, "the sum S Q of the series");

  // Qacc = Q / (S Q) = 1 / S.
  ReportProgressPhase(RunPhase::Division);
  start = GetSeconds();
  QuotientCheck quotient;
  LendQuotientCheckRoom(quotient, divisorRoom, divisorLimbs);
  StartQuotientCheck(quotient, Qacc, Tacc);
  if (checks != nullptr) quotient.Step.Fault = checks->StageFault;
  Qacc._Alloc += 1;
  BigInt divisorView;  // the division's header on the divisor's top limbs
  DivBigInt(w, Qacc, Tacc, X, divisorView, Qs, &quotient.Step);
  std::printf("Division time : %.2lf\n", GetSeconds() - start);
  std::fflush(stdout);
  // X is free until the inverse square root: q times the divisor must give
  // the dividend back.
  PutStageFault(checks, "quotient", Qacc._Digits, Qacc._N);
  ReportCheck(checks, FinishQuotientCheck(quotient, w, Qacc, X), "the quotient (q S Q = Q)");

  Tacc._Alloc -= 2;
  X._Alloc -= 1;
  ReportProgressPhase(RunPhase::InvSqrt);
  start = GetSeconds();
  InvSqrtStepCheck rootStep;
  ShortSqrtInvBigInt(w, ramanujan ? 8 : 10005, Tacc, X, &rootStep);
  std::printf("InvSqrt time : %.2lf\n", GetSeconds() - start);
  std::fflush(stdout);
  // X is free until the final product: c y^2 must be 1 to all but the last limbs.
  PutStageFault(checks, "inverse square root", Tacc._Digits, Tacc._N);
  ReportCheck(checks, InvSqrtCheckLimbs(w, ramanujan ? 8 : 10005, Tacc, X, &rootStep) <= InvSqrtCheckSlack,
              "the inverse square root (c y^2 = 1)");
  Tacc._Alloc += 2;

  // The constant over the square root: 4270934400 = 426880 * 10005
  // (1450 * 1472 * 2001), respectively 9801 (99 * 99).
  if (!ramanujan) {
    ShortMulBigInt(Tacc, 1450, Tacc);
    ShortMulBigInt(Tacc, 1472, Tacc);
    ShortMulBigInt(Tacc, 2001, Tacc);
  } else {
    ShortMulBigInt(Tacc, 99, Tacc);
    ShortMulBigInt(Tacc, 99, Tacc);
  }

  ReportProgressPhase(RunPhase::FinalProduct);
  start = GetSeconds();
  TopMulBigInt(w, Tacc, Qacc, X);
  std::printf("Final huge multiplication time : %.2lf\n", GetSeconds() - start);
  std::fflush(stdout);

  // Only X lives on, as the result; the memory counter keeps what was used.
  for (BigInt* x : {&Ts, &Qs, &Tacc, &Qacc}) std::free(x->_Block);
  FreeSeriesContext(series);
  result = X;
  result._N = X._N - 1;
}
