#include "constants/pi_advanced_disk.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "bignum/residue_check.h"
#include "bignum/smallint.h"
#include "constants/pi_basic_disk.h"
#include "constants/series.h"
#include "runtime/check_build.h"
#include "runtime/progress.h"
#include "runtime/runtime.h"
#include "disk/disk_file.h"
#include "disk/disk_multiply.h"
#include "disk/disk_newton.h"
#include "disk/disk_quotient_check.h"
#include "disk/disk_residue.h"
#include "fft/fft.h"
#include "modular/ntt.h"
#include "modular/ntt_multiply.h"

namespace {

void Progress(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

// A record on x's files just above its limbs, with the capacity left there.
DiskInt ViewAbove(const DiskInt& x) {
  DiskInt v = x;
  v._FileStart += x._N;
  v._Alloc -= x._N;
  v._N = 0;
  v._Offset = 0;
  return v;
}

// A record on tmp's files just above its limbs, with tmp's other fields:
// room for a copy of a factor, so that a product overwriting that factor can
// take the FFT path, which reads its factors while it writes.
DiskInt ScratchAbove(const DiskInt& tmp) {
  DiskInt v = tmp;
  v._FileStart += tmp._N;
  return v;
}

// SplitSeriesDisk of a whole step, checked: T, Q (and P when needP) on disk
// must have the residues of the step's terms; a step that fails is summed
// once more, a second failure is fatal. Returns the residues of their limbs
// (limb 0 as unit) that the check read, for the products that read them next.
SeriesResidues CheckedSplitSeriesDisk(DiskWorkspace& dw, SeriesContext& series, double a, double b, int32_t S,
                                      BigInt& BP, BigInt& BT, BigInt& BQ, DiskInt& dP, DiskInt& dT, DiskInt& dQ,
                                      DiskInt& tmp, bool needP) {
  const SeriesResidues terms = SeriesResiduesOfTerms(series.Formula, int64_t(a), int64_t(b));
  const DiskInt P0 = dP, T0 = dT, Q0 = dQ, tmp0 = tmp;
  for (int attempt = 0;; attempt++) {
    SplitSeriesDisk(dw, series, a, b, S, BP, BT, BQ, dP, dT, dQ, tmp, needP, 0);
    DeleteDiskInt(tmp);
    const DiskWorkArea area = WorkBufferArea(dw, dw.WorkBufferSize);
    if (ResidueOfDiskInt(dT, area) == terms.T && ResidueOfDiskInt(dQ, area) == terms.Q &&
        (!needP || ResidueOfDiskInt(dP, area) == terms.P)) {
      auto limbs = [](uint64_t value, const DiskInt& x) { return MulResidue(value, ResidueOfBigIntScale(-x._Offset)); };
      return SeriesResidues{limbs(terms.P, dP), limbs(terms.Q, dQ), limbs(terms.T, dT)};
    }
    if (attempt == 1) SeriesCheckFailed(a, b);
    WarnSeriesCheckFailed(a, b);
    DiscardKeptResidues(dw);
    dP = P0;
    dT = T0;
    dQ = Q0;
    tmp = tmp0;
  }
}

}  // namespace

AdvancedDiskLayout ComputeAdvancedDiskLayout(int32_t fftSize, double digitCount, int32_t formula) {
  const BasicDiskLayout basic = ComputeBasicDiskLayout(fftSize, digitCount, formula);
  AdvancedDiskLayout l;
  l.terms = basic.terms;
  l.leafTerms = basic.stepTerms;
  l.sizeAlloc = basic.sizeAlloc;
  l.bigSizeAlloc = basic.bigSizeAlloc;
  // A step of s terms gives numbers of about midSizeAlloc limbs; doubling stops
  // once 2.5 of them reach the final size.
  int32_t mid = basic.sizeAlloc;
  int32_t s = basic.stepTerms;
  while (2.5 * mid < basic.bigSizeAlloc) {
    mid = 2 * mid + 1;
    s *= 2;
  }
  l.midSizeAlloc = mid;
  l.stepTerms = s;
  l.steps = l.terms / s;
  return l;
}

void SplitSeriesDiskLeaf(DiskWorkspace& dw, SeriesContext& series, double a, double b, BigInt& BP, BigInt& BT, BigInt& BQ, DiskInt& dP, DiskInt& dT,
                         DiskInt& dQ, DiskInt& tmp, bool needP) {
  const double m = std::floor((a + b) / 2);
  SplitSeriesBig(*dw.FFT, series, m, b, BP, BT, BQ, needP);
  if (needP) BigIntToDiskInt(BP, dP);
  BigIntToDiskInt(BT, dT);
  BigIntToDiskInt(BQ, dQ);
  SplitSeriesBig(*dw.FFT, series, a, m, BP, BT, BQ, true);
  // T = P_left T_right + T_left Q_right, P = P_left P_right, Q = Q_left Q_right.
  MulBigByDiskInt(dw, BP, dT, dT);
  if (needP) {
    MulBigByDiskInt(dw, BP, dP, dP, /*reuseFirst=*/true);  // P_left is still the transformed factor
  }
  // dQ is streamed by two products: its pieces' residues are formed once.
  PieceResidues pieces;
  MulBigByDiskInt(dw, BT, dQ, tmp, false, &pieces);
  AddDiskInt(dT, tmp, dT);
  MulBigByDiskInt(dw, BQ, dQ, tmp, false, &pieces);
  CopyDiskInt(tmp, dQ);
}

void SplitSeriesDisk(DiskWorkspace& dw, SeriesContext& series, double a, double b, int32_t S, BigInt& BP, BigInt& BT, BigInt& BQ, DiskInt& dP, DiskInt& dT,
                     DiskInt& dQ, DiskInt& tmp, bool needP, int32_t depth) {
  if (b - a <= S) {
    SplitSeriesDiskLeaf(dw, series, a, b, BP, BT, BQ, dP, dT, dQ, tmp, needP);
    return;
  }
  double m = std::floor((a + b) / 2);
  if (std::fmod(m, 2) != 0) m += 1;
  SplitSeriesDisk(dw, series, a, m, S, BP, BT, BQ, dP, dT, dQ, tmp, true, depth + 1);
  if (depth == 0) Progress(".");
  // The right half lives on the same files, just above the left results.
  DiskInt vP = ViewAbove(dP), vT = ViewAbove(dT), vQ = ViewAbove(dQ);
  SplitSeriesDisk(dw, series, m, b, S, BP, BT, BQ, vP, vT, vQ, tmp, needP, depth + 1);
  if (depth == 0) Progress(".");

  // tmp = P_left T_right; P_left's residues can serve P_left P_right next.
  MulDiskInt(dw, dP, vT, tmp, ResidueOptions{needP, false});
  // A short right half leaves products small enough for the FFT path when
  // tmp has room above its limbs for a copy of the factor being overwritten.
  const bool shortRight = S + 10 > b - m;
  if (needP) {
    if (shortRight && tmp._Alloc - tmp._N > dP._N) {
      DiskInt copy = ScratchAbove(tmp);
      CopyDiskInt(dP, copy);
      MulDiskInt(dw, copy, vP, dP);
    } else {
      MulDiskIntByNTT(dw, dP, vP, dP, 0, 0, ResidueOptions{false, dw.Cached.LastProductByNTT});
    }
  }
  // dT = Q_right T_left; Q_right's residues can serve Q_right Q_left next.
  if (shortRight && tmp._Alloc - tmp._N > dT._N) {
    DiskInt copy = ScratchAbove(tmp);
    CopyDiskInt(dT, copy);
    MulDiskInt(dw, vQ, copy, dT);
  } else {
    MulDiskIntByNTT(dw, vQ, dT, dT, 0, 0, ResidueOptions{true, false});
  }
  AddDiskInt(dT, tmp, dT);
  MulDiskInt(dw, vQ, dQ, tmp, ResidueOptions{false, dw.Cached.LastProductByNTT});
  CopyDiskInt(tmp, dQ);
}

int ComputePiAdvancedDisk(DiskWorkspace& dw, const DiskPiRun& run, DiskInt& result) {
  // The merges and the final product are made by NTT.
  if (!dw.NTTReady) FatalError("ERROR, the advanced disk mode needs the NTT engine\n");
  const int32_t formula = run.Formula;
  const double threshold = run.Threshold;
  const AdvancedDiskLayout layout = ComputeAdvancedDiskLayout(run.FftSize, run.DigitCount, formula);
  const int32_t N = layout.terms;
  const int32_t S = layout.leafTerms;
  const int32_t s = layout.stepTerms;
  const int32_t K = layout.steps;
  const int32_t sizeAlloc = layout.sizeAlloc;
  const int32_t bigSizeAlloc = layout.bigSizeAlloc;
  const int32_t midSizeAlloc = layout.midSizeAlloc;

  // The series and work numbers of the basic mode.
  DiskPiNumbers n;
  SetUpDiskPiNumbers(n, run, N, sizeAlloc, bigSizeAlloc, K);
  SeriesContext& series = n.Series;
  BigInt &BP = n.BP, &BT = n.BT, &BQ = n.BQ;
  DiskInt &PP = n.PP, &QQ = n.QQ, &AA = n.AA;
  std::printf("Total Physical Memory Allocated = %lf Kbytes\n", double(TotalAllocatedBytes) / 1024);
  DiskInt dP, dQ, dA, dtmp;
  InitDiskInt(dP, "dP", midSizeAlloc);
  InitDiskInt(dQ, "dQ", midSizeAlloc);
  InitDiskInt(dA, "dA", midSizeAlloc);
  InitDiskInt(dtmp, "dtmp", midSizeAlloc);
  std::printf("BigSizeAlloc=%ld, MidSizeAlloc=%ld, SizeAlloc=%ld\n", long(bigSizeAlloc), long(midSizeAlloc),
              long(sizeAlloc));

  int32_t stage = n.Stage;

  const double t0 = GetSeconds();
  // Only PP and QQ carry the state to the next run: the temporaries' files go.
  auto Stop = [&](int32_t code) {
    StopDiskPi(n, run, t0, code);
    for (DiskInt* x : {&AA, &dP, &dQ, &dA, &dtmp}) DeleteDiskInt(*x);
    DiscardKeptResidues(dw);
    return 0;
  };

  if (stage >= 0) {
    ReportProgressPhase(RunPhase::Series);
    ReportProgressSteps(stage == K ? 0 : N - int64_t(stage + 1) * s, N);
  }
  if (stage >= 0) std::printf("Computing series with index N=%ld\n", long(N));
  // The residues of T's and Q's limbs (limb 0 as unit) as the series last
  // made them, when it runs here (as in the basic mode).
  std::optional<uint64_t> seriesT, seriesQ;
  if (stage == K) {
    std::printf("Starting step %ld ", long(K));
    std::fflush(stdout);
    // The top range needs no P: AA only holds the left halves' P on the way.
    const SeriesResidues top = CheckedSplitSeriesDisk(dw, series, double(K) * s, N, S, BP, BT, BQ, AA, PP, QQ, dtmp, false);
    if (ChecksBuiltIn) {
      seriesT = top.T;
      seriesQ = top.Q;
    }
    Progress("\n");
    stage = K - 1;
    ReportProgressSteps(N - int64_t(K) * s, N);
  }
  const int32_t startStage = stage;
  const DiskWorkArea runs = WorkBufferArea(dw, dw.WorkBufferSize);  // free between the products
  if (startStage >= 0 && startStage < K && ChecksBuiltIn) {
    // A resumed run has checked PP and QQ against its resume file: the
    // first merges' reads are tied to a reading of them here.
    seriesT = ResidueOfDiskIntLimbs(PP, 0, PP._N, runs);
    seriesQ = ResidueOfDiskIntLimbs(QQ, 0, QQ._N, runs);
  }

  for (int32_t i = stage; i >= 0; i--) {
    std::printf("Starting step %ld ", long(i));
    std::fflush(stdout);
    // P, T, Q of the step in dA, dP, dQ.
    const SeriesResidues step =
        CheckedSplitSeriesDisk(dw, series, double(i) * s, double(i + 1) * s, S, BP, BT, BQ, dA, dP, dQ, dtmp, true);
    // Every merge's reads are tied to the residues its factors were
    // checked or written with (PP's and QQ's read back after the merges
    // that wrote them, T's as their sum makes it).
    auto known = [](std::optional<uint64_t> x, std::optional<uint64_t> y) {
      return ChecksBuiltIn ? KnownFactors{x, y} : KnownFactors{};
    };
    Progress(".");
    // Only the top limbs that the steps still to come cannot reach are kept.
    const int32_t c = bigSizeAlloc - int32_t(double(i) * s * bigSizeAlloc / N);
    PP._Alloc = QQ._Alloc = c;
    // dA PP is shorter than dP QQ by about dP._N - dA._N limbs: kept to the
    // same lowest position, so that the sum below is aligned.
    AA._Alloc = c - (dP._N - dA._N);
    if (AA._Alloc < 1) AA._Alloc = 1;
    MulDiskIntByNTT(dw, dA, PP, AA, 1, 1, {}, "the merge P T of the series", known(step.P, seriesT));
    DeleteDiskInt(dA);
    Progress(".");
    // QQ's residues are kept for QQ dQ. Its own files go now unless that
    // product could need more primes or a longer transform than this one.
    const int deleteQQ = NTTProductCapacity(dw, QQ._N, dP._N) >= int64_t(QQ._N) + dQ._N ? 1 : 0;
    MulDiskIntByNTT(dw, QQ, dP, PP, deleteQQ, 1, ResidueOptions{true, false}, "the merge Q T of the series",
                    known(seriesQ, step.T));
    Progress(".");
    // The sum keeps the limbs of both terms from the higher offset up: its
    // residue is theirs (read back) less the limbs it drops.
    uint64_t sum = 0;
    if (ChecksBuiltIn) {
      const int32_t from = AA._N == 0 ? PP._Offset : PP._N == 0 ? AA._Offset : std::max(PP._Offset, AA._Offset);
      sum = AddResidue(SubResidue(ResidueOfDiskInt(PP, runs), ResidueBelowWeight(PP, from, runs)),
                       SubResidue(ResidueOfDiskInt(AA, runs), ResidueBelowWeight(AA, from, runs)));
    }
    PP._Alloc = c + 1;
    AddDiskInt(PP, AA, PP, WorkBufferArea(dw, 2 * sizeAlloc));
    PP._Alloc = c;
    AA._Alloc = c;
    if (ChecksBuiltIn) seriesT = MulResidue(sum, ResidueOfBigIntScale(-PP._Offset));
    MulDiskIntByNTT(dw, QQ, dQ, QQ, 1, 1, ResidueOptions{false, true}, "the merge Q Q of the series",
                    known(seriesQ, step.Q));
    if (ChecksBuiltIn) seriesQ = ResidueOfDiskIntLimbs(QQ, 0, QQ._N, runs);
    Progress("\n");
    ReportProgressSteps(N - int64_t(i) * s, N);
    if ((threshold > 0 && GetSeconds() - t0 > threshold) || (threshold == -1 && i == 0)) return Stop(i - 1);
  }
  if (startStage >= 0) std::printf("Series computing time : %.2lf\n", GetSeconds() - t0);

  if (startStage >= StageSeriesDone) {
    ReportProgressPhase(RunPhase::Division);
    const uint64_t dividend = CombineSeriesOnDisk(dw, PP, QQ, AA, bigSizeAlloc, sizeAlloc, formula, run.Checks,
                                                  seriesQ ? &*seriesQ : nullptr, nullptr,
                                                  seriesT ? &*seriesT : nullptr);
    // Q / (S Q) through the reciprocal of S Q and one product.
    const double start = GetSeconds();
    DiskQuotientCheck quotient;
    StartDiskQuotientCheck(quotient, QQ, dividend);
    QQ._Alloc += 1;
    dtmp._Alloc = PP._Alloc;
    InvDiskInt(dw, PP, AA, dtmp);
    DeleteDiskInt(dtmp);
    MulDiskIntByNTT(dw, QQ, AA, QQ, 1, 1);
    std::printf("Division time : %.2lf\n", GetSeconds() - start);
    // S Q is consumed once the quotient is checked by it, as the divisor of
    // the basic mode: the inverse square root builds PP afresh, and a resume
    // file records it as empty. AA is free until then.
    // The reciprocal is that of the integer of S Q's limbs, which q is then
    // divided by: its offset is left out.
    DiskInt divisor = PP;
    divisor._Offset = 0;
    PutStageFault(run.Checks, "quotient", nullptr, 0);
    ReportCheck(run.Checks, FinishDiskQuotientCheck(quotient, dw, QQ, divisor, AA), "the quotient (q S Q = Q)");
    DeleteDiskInt(PP);
    PP._N = 0;
    PP._Offset = 0;
    if (threshold > 0 && GetSeconds() - t0 > threshold) return Stop(StageDivisionDone);
  }
  // q rests on disk until the final product, as in the basic mode.
  const uint64_t restingQuotient = RestingNumberResidue(QQ, run.Checks, WorkBufferArea(dw, dw.WorkBufferSize));

  // The final product's reads, as in the basic mode.
  KnownFactors factors;
  if (startStage >= StageDivisionDone) {
    ReportProgressPhase(RunPhase::InvSqrt);
    factors.X = ScaledInvSqrtOnDisk(dw, PP, AA, sizeAlloc, formula, run.Checks);
    if (threshold > 0 && GetSeconds() - t0 > threshold) return Stop(StageInvSqrtDone);
  } else if (ChecksBuiltIn) {
    factors.X = ResidueOfDiskIntLimbs(PP, 0, PP._N, WorkBufferArea(dw, dw.WorkBufferSize));
  }

  ReportProgressPhase(RunPhase::FinalProduct);
  factors.Y = CheckRestingNumber(QQ, restingQuotient, run.Checks, "the quotient at rest on disk (QQ)",
                                 WorkBufferArea(dw, dw.WorkBufferSize));
  if (!ChecksBuiltIn) factors = KnownFactors{};
  const double start = GetSeconds();
  MulDiskIntByNTT(dw, PP, QQ, AA, 1, 1, {}, "the final product", factors);
  std::printf("Final huge multiplication time : %.2lf\n", GetSeconds() - start);

  // The top limb holds the integral part 3: the result is the fraction below it.
  result = AA;
  result._N = AA._N - 1;
  // The step numbers go with the run; the memory counter keeps what was used.
  ReleaseDiskPiNumbers(n);
  DeleteDiskInt(PP);
  DeleteDiskInt(QQ);
  for (DiskInt* x : {&dP, &dQ, &dA, &dtmp}) DeleteDiskInt(*x);
  DiscardKeptResidues(dw);
  return 1;
}
