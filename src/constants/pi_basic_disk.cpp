#include "constants/pi_basic_disk.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "bignum/bigint.h"
#include "bignum/residue_check.h"
#include "bignum/bigint_newton.h"
#include "bignum/smallint.h"
#include "constants/series.h"
#include "runtime/check_build.h"
#include "runtime/progress.h"
#include "disk/disk_file.h"
#include "disk/disk_multiply.h"
#include "disk/disk_newton.h"
#include "disk/disk_quotient_check.h"
#include "disk/disk_residue.h"
#include "runtime/runtime.h"
#include "runtime/threads.h"

namespace {

void Progress(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

}  // namespace

BasicDiskLayout ComputeBasicDiskLayout(int32_t fftSize, double digitCount, int32_t formula) {
  BasicDiskLayout l;
  const double guarded = digitCount + 100;
  l.terms = SeriesTermCount(formula, digitCount);
  l.termSize = SeriesTermSize(formula, l.terms);
  l.sizeAlloc = fftSize / 3;
  l.bigSizeAlloc = std::max(int32_t(guarded * std::log(10.0) / std::log(1e12)) + 1, l.sizeAlloc);
  // A range of S terms gives P, T and Q of about sizeAlloc limbs: one transform.
  l.stepTerms = int32_t(l.sizeAlloc * std::log(1e12) / l.termSize);
  // The step's last merge takes its two halves in transforms of half the
  // length, so each half must stay within floor(sizeAlloc / 2) limbs. The
  // size constant c is rounded (for Ramanujan just below ln 3073907232), and
  // a step of the estimate can pass that bound by a limb or two: shorten it
  // until the half's bound, taken with the true constant, fits.
  const double trueSize = 3 * std::log(double(l.terms)) + std::log(SeriesOf(formula).Q0);
  while (l.stepTerms > 1 && double((l.stepTerms + 1) / 2) * trueSize / std::log(1e12) + 2 > l.sizeAlloc / 2)
    l.stepTerms--;
  l.steps = l.terms / l.stepTerms;
  return l;
}

uint64_t CombineSeriesOnDisk(DiskWorkspace& dw, DiskInt& PP, DiskInt& QQ, DiskInt& AA, int32_t bigSizeAlloc,
                             int32_t sizeAlloc, int32_t formula, CheckReport* checks,
                             const uint64_t* knownQ, uint64_t* sumLimbs, const uint64_t* knownT) {
  PP._Alloc = AA._Alloc = bigSizeAlloc + 1;
  const DiskWorkArea area = WorkBufferArea(dw, 2 * sizeAlloc);
  // Checked by residues, the short products and the sum being exact; the
  // work buffer is free between the passes.
  const DiskWorkArea runs = WorkBufferArea(dw, dw.WorkBufferSize);
  const uint64_t qLimbs = knownQ != nullptr ? *knownQ : ResidueOfDiskIntLimbs(QQ, 0, QQ._N, runs);
  const uint64_t q = MulResidue(qLimbs, ResidueOfBigIntScale(QQ._Offset));
  if (formula == 0) {
    // 13591409 Q - T, with 61 x 210 x 1061 = 13591410.
    ShortMulDiskInt(QQ, 61, AA, area);
    ShortMulDiskInt(AA, 210, AA, area);
    ShortMulDiskInt(AA, 1061, AA, area);
    SubstractDiskInt(AA, QQ, AA, area);
  } else {
    // 1103 Q + T.
    ShortMulDiskInt(QQ, 1103, AA, area);
  }
  // The sum keeps the limbs of both terms at or above the higher offset.
  // The part of AA it keeps is taken as c Q less AA's limbs below, read
  // back: a wrong limb of AA anywhere, or of the sum, changes the sum's
  // residue against what the terms give. The same for T when the series
  // handed over its residue: the sum's reading of it is then tied too.
  PutStageFault(checks, "sum terms", nullptr, 0);
  const int32_t from = std::max(AA._Offset, PP._Offset);
  auto above = [from, runs](const DiskInt& x) {
    const int32_t drop = std::max(0, from - x._Offset);
    if (drop >= x._N) return uint64_t(0);
    return MulResidue(ResidueOfDiskIntLimbs(x, drop, x._N - drop, runs), ResidueOfBigIntScale(x._Offset + drop));
  };
  const uint64_t a = SubResidue(MulResidue(q, formula == 0 ? 13591409 : 1103), ResidueBelowWeight(AA, from, runs));
  const uint64_t t = knownT != nullptr
                         ? SubResidue(ResidueAtWeight(*knownT, PP._Offset), ResidueBelowWeight(PP, from, runs))
                         : above(PP);
  if (formula == 0)
    SubstractDiskInt(AA, PP, PP, area);
  else
    AddDiskInt(AA, PP, PP, area);
  PutStageFault(checks, "sum", nullptr, 0);
  const uint64_t sum = formula == 0 ? SubResidue(a, t) : AddResidue(a, t);
  const bool combined = ResidueOfDiskInt(PP, runs) == sum;
  if (sumLimbs != nullptr) *sumLimbs = MulResidue(sum, ResidueOfBigIntScale(-PP._Offset));
  ReportCheck(checks, combined, "the sum S Q of the series");
  return qLimbs;
}

uint64_t ScaledInvSqrtOnDisk(DiskWorkspace& dw, DiskInt& PP, DiskInt& AA, int32_t sizeAlloc, int32_t formula,
                             CheckReport* checks) {
  PP._Alloc -= 2;
  AA._Alloc -= 1;
  const double start = GetSeconds();
  DiskInvSqrtProof step;
  ShortSqrtInvDiskInt(dw, formula == 0 ? 10005 : 8, PP, AA, &step);
  std::printf("InvSqrt time : %.2lf\n", GetSeconds() - start);
  PutStageFault(checks, "inverse square root", nullptr, 0);
  const DiskWorkArea runs = WorkBufferArea(dw, dw.WorkBufferSize);  // free between the passes
  // c y^2 must be 1 to all but the last limbs: the last Newton step proves
  // it of the y it left, whose residue it read (disk/disk_newton.h); else
  // the square (in AA, free until the final product) decides. y changed
  // since changes the product by the constant against that residue.
  const bool proven = step.Held && PP._N == step.N && PP._Offset == step.Offset;
  const uint64_t root = proven ? step.Residue : ChecksBuiltIn ? ResidueOfDiskInt(PP, runs) : 0;
  ReportCheck(checks, proven || InvSqrtCheckLimbsOnDisk(dw, formula == 0 ? 10005 : 8, PP, AA) <= InvSqrtCheckSlack,
              "the inverse square root (c y^2 = 1)");
  PP._Alloc += 2;
  // The products by the constant are exact: the residue of y, checked just
  // now, times the constant's.
  const uint64_t scaled = MulResidue(root, formula == 0 ? 4270934400u : 9801u);
  const DiskWorkArea area = WorkBufferArea(dw, 2 * sizeAlloc);
  if (formula == 0) {
    // 1450 x 1472 x 2001 = 4270934400 = 426880 x 10005.
    ShortMulDiskInt(PP, 1450, PP, area);
    ShortMulDiskInt(PP, 1472, PP, area);
    ShortMulDiskInt(PP, 2001, PP, area);
  } else {
    ShortMulDiskInt(PP, 99, PP, area);
    ShortMulDiskInt(PP, 99, PP, area);
  }
  PutStageFault(checks, "scaled", nullptr, 0);
  const uint64_t read = ResidueOfDiskInt(PP, runs);
  ReportCheck(checks, read == scaled, "the inverse square root times its constant");
  return MulResidue(read, ResidueOfBigIntScale(-PP._Offset));
}

uint64_t RestingNumberResidue(const DiskInt& x, CheckReport* checks, DiskWorkArea area, const uint64_t* known) {
  const uint64_t r = known != nullptr ? *known : ResidueOfDiskInt(x, area);
  PutStageFault(checks, "at rest", nullptr, 0);
  return r;
}

uint64_t CheckRestingNumber(const DiskInt& x, uint64_t residue, CheckReport* checks, const char* what,
                            DiskWorkArea area) {
  const uint64_t read = ResidueOfDiskInt(x, area);
  ReportCheck(checks, read == residue, what);
  return MulResidue(read, ResidueOfBigIntScale(-x._Offset));
}

void ApplyRecordState(DiskInt& x, const DiskRecordState& state) {
  x._N = state.N;
  x._Offset = state.Offset;
  x._FileStart = state.FileStart;
}

namespace {
// The records of PP and QQ as a resumed run finds them.
void ApplyResumeState(DiskPiNumbers& n, const DiskPiState& state) {
  n.Stage = state.Stage;
  ApplyRecordState(n.PP, state.PP);
  ApplyRecordState(n.QQ, state.QQ);
}

DiskRecordState RecordState(const DiskInt& x) { return DiskRecordState{x._N, x._Offset, x._FileStart}; }

void FreeStepNumbers(DiskPiNumbers& n) {
  for (BigInt* x : {&n.BP, &n.BT, &n.BQ}) {
    std::free(x->_Block);
    *x = BigInt{};
  }
}
}  // namespace

void SetUpDiskPiNumbers(DiskPiNumbers& n, const DiskPiRun& run, int32_t terms, int32_t sizeAlloc,
                        int32_t bigSizeAlloc, int32_t fresh) {
  // The same leaves and work numbers as the standard mode.
  NewSeriesContext(n.Series, run.Formula, terms);
  // With threads, the halves of a step summed at once need spare limbs.
  const int32_t stepCapacity = sizeAlloc + 2 * int32_t(std::log(double(terms))) + SeriesSpareLimbs(ThreadCount());
  NewBigInt(n.BP, stepCapacity);
  NewBigInt(n.BT, stepCapacity);
  NewBigInt(n.BQ, stepCapacity);
  InitDiskInt(n.PP, "PP", bigSizeAlloc + 2);
  InitDiskInt(n.QQ, "QQ", bigSizeAlloc + 2);
  InitDiskInt(n.AA, "AA", bigSizeAlloc + 2);
  n.PP._Alloc = n.QQ._Alloc = n.AA._Alloc = bigSizeAlloc;
  n.Stage = fresh;
  if (run.Resume != nullptr) ApplyResumeState(n, *run.Resume);
}


void ReleaseDiskPiNumbers(DiskPiNumbers& n) {
  FreeStepNumbers(n);
  FreeSeriesContext(n.Series);
}

void StopDiskPi(DiskPiNumbers& n, const DiskPiRun& run, double t0, int32_t stage) {
  if (run.Save) run.Save(GetSeconds() + run.PreviousSeconds - t0, DiskPiState{stage, RecordState(n.PP), RecordState(n.QQ)});
  ReleaseDiskPiNumbers(n);
}

int ComputePiBasicDisk(DiskWorkspace& dw, const DiskPiRun& run, DiskInt& result) {
  const int32_t formula = run.Formula;
  const double threshold = run.Threshold;
  const BasicDiskLayout layout = ComputeBasicDiskLayout(run.FftSize, run.DigitCount, formula);
  const int32_t N = layout.terms;
  const int32_t S = layout.stepTerms;
  const int32_t K = layout.steps;
  const int32_t sizeAlloc = layout.sizeAlloc;
  const int32_t bigSizeAlloc = layout.bigSizeAlloc;

  DiskPiNumbers n;
  SetUpDiskPiNumbers(n, run, N, sizeAlloc, bigSizeAlloc, K);
  SeriesContext& series = n.Series;
  BigInt &BP = n.BP, &BT = n.BT, &BQ = n.BQ;
  DiskInt &PP = n.PP, &QQ = n.QQ, &AA = n.AA;
  std::printf("Total Physical Memory Allocated = %.0lf Kbytes\n", double(TotalAllocatedBytes) / 1024);
  int32_t stage = n.Stage;

  const double t0 = GetSeconds();
  auto Stop = [&](int32_t code) {
    StopDiskPi(n, run, t0, code);
    return 0;
  };

  if (stage >= 0) {
    ReportProgressPhase(RunPhase::Series);
    ReportProgressSteps(stage == K ? 0 : N - int64_t(stage + 1) * S, N);
  }
  if (stage >= 0) std::printf("Computing series with index N=%ld\n", long(N));
  // The residues of T's and Q's limbs (limb 0 as unit) as the series last
  // made them, when it runs here: every product that reads PP or QQ must
  // read them so (a misread is made again), and the sum S Q reads them
  // against these.
  std::optional<uint64_t> seriesT, seriesQ;
  const DiskWorkArea runs = WorkBufferArea(dw, dw.WorkBufferSize);  // free between the products
  if (stage == K) {
    std::printf("Starting step %ld\n", long(K));
    std::fflush(stdout);
    CheckedSplitSeriesBig(*dw.FFT, series, double(K) * S, N, BP, BT, BQ, false);
    BigIntToDiskInt(BT, PP);
    BigIntToDiskInt(BQ, QQ);
    if (ChecksBuiltIn) {
      seriesT = ResidueOfLimbs(BT._Digits, BT._N, 1000000000000u);
      seriesQ = ResidueOfLimbs(BQ._Digits, BQ._N, 1000000000000u);
    }
    stage = K - 1;
    ReportProgressSteps(N - int64_t(K) * S, N);
  } else if (stage >= 0 && ChecksBuiltIn) {
    // A resumed run has checked PP and QQ against its resume file: the
    // first products' reads are tied to a reading of them here.
    seriesT = ResidueOfDiskIntLimbs(PP, 0, PP._N, runs);
    seriesQ = ResidueOfDiskIntLimbs(QQ, 0, QQ._N, runs);
  }
  const int32_t startStage = stage;

  for (int32_t i = stage; i >= 0; i--) {
    std::printf("Starting step %ld ", long(i));
    std::fflush(stdout);
    CheckedSplitSeriesBig(*dw.FFT, series, double(i) * S, double(i + 1) * S, BP, BT, BQ, true);
    Progress(".");
    // Only the top limbs that the steps still to come cannot reach are kept.
    const int32_t u = int32_t(double(i) * S * (1.0 / N) * bigSizeAlloc);
    const int32_t c = bigSizeAlloc - u;
    PP._Alloc = QQ._Alloc = c;
    AA._Alloc = c - (BT._N - BP._N);
    uint64_t left = 0, right = 0, written = 0;
    MulBigByDiskInt(dw, BP, PP, AA, false, nullptr, &left, 0, nullptr, nullptr, seriesT);
    Progress(".");
    // QQ is streamed by two products: its pieces' residues are formed once.
    PieceResidues pieces;
    MulBigByDiskInt(dw, BT, QQ, PP, false, &pieces, &right, 0, nullptr, nullptr, seriesQ);
    Progress(".");
    // The sum keeps the limbs of both terms from the higher offset up: its
    // residue is theirs less the limbs it drops, read before it overwrites them.
    uint64_t sum = 0;
    if (ChecksBuiltIn) {
      const int32_t from = AA._N == 0 ? PP._Offset : PP._N == 0 ? AA._Offset : std::max(PP._Offset, AA._Offset);
      sum = AddResidue(SubResidue(ResidueAtWeight(right, PP._Offset), ResidueBelowWeight(PP, from, runs)),
                       SubResidue(ResidueAtWeight(left, AA._Offset), ResidueBelowWeight(AA, from, runs)));
    }
    PP._Alloc = c + 1;
    AddDiskInt(PP, AA, PP, WorkBufferArea(dw, 2 * sizeAlloc));
    PP._Alloc = c;
    if (ChecksBuiltIn) seriesT = MulResidue(sum, ResidueOfBigIntScale(-PP._Offset));
    MulBigByDiskInt(dw, BQ, QQ, QQ, false, &pieces, &written, 0, nullptr, nullptr, seriesQ);
    if (ChecksBuiltIn) seriesQ = written;
    Progress("\n");
    ReportProgressSteps(N - int64_t(i) * S, N);
    if ((threshold > 0 && GetSeconds() - t0 > threshold) || (threshold == -1 && i == 0)) return Stop(i - 1);
  }
  if (startStage >= 0) std::printf("Series computing time : %.2lf\n", GetSeconds() - t0);

  // The quotient's residue, when the division's proof has just read it.
  std::optional<uint64_t> provenQuotient;
  if (startStage >= StageSeriesDone) {
    ReportProgressPhase(RunPhase::Division);
    DiskDivisionProof proof;
    proof.Known = true;
    const uint64_t dividend = CombineSeriesOnDisk(dw, PP, QQ, AA, bigSizeAlloc, sizeAlloc, formula, run.Checks,
                                                  seriesQ ? &*seriesQ : nullptr, &proof.Divisor,
                                                  seriesT ? &*seriesT : nullptr);
    proof.Dividend = dividend;
    const double start = GetSeconds();
    // The check of the quotient needs the divisor: the division works on
    // files of its own (what it makes of the divisor), leaving PP as it is.
    DiskQuotientCheck quotient;
    StartDiskQuotientCheck(quotient, QQ, dividend);
    DiskInt work;
    InitDiskInt(work, "DD", bigSizeAlloc + 2);
    QQ._Alloc += 1;
    DivDiskInt(dw, QQ, PP, AA, BT, BQ, &work, &proof);
    DeleteDiskInt(work);
    std::printf("Division time : %.2lf\n", GetSeconds() - start);
    PutStageFault(run.Checks, "quotient", nullptr, 0);
    // The division's steps prove q when they all held and q's limbs are
    // what they made of the dividend (disk/disk_newton.h); else, or with a
    // fault anywhere, the product q S Q decides.
    const bool proven =
        proof.Held && ResidueOfDiskInt(QQ, WorkBufferArea(dw, dw.WorkBufferSize)) == proof.Quotient;
    ReportCheck(run.Checks, proven || FinishDiskQuotientCheck(quotient, dw, QQ, PP, AA), "the quotient (q S Q = Q)");
    if (proven) provenQuotient = proof.Quotient;
    // S Q is used up: the inverse square root builds PP afresh, and a resume
    // file records it as empty, as in the advanced mode.
    PP._N = 0;
    PP._Offset = 0;
    if (threshold > 0 && GetSeconds() - t0 > threshold) return Stop(StageDivisionDone);
  }
  // q rests on disk until the final product: its residue from here (a
  // resumed run has checked it against its resume file) is compared then.
  // The work buffer is free between the stages.
  const uint64_t restingQuotient = RestingNumberResidue(QQ, run.Checks, WorkBufferArea(dw, dw.WorkBufferSize),
                                                        provenQuotient ? &*provenQuotient : nullptr);

  // The final product's reads of its factors are tied to the residues that
  // their last checks read (a resumed run's root to a reading here).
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
  MulDiskInt(dw, PP, QQ, AA, {}, "the final product", nullptr, factors);
  std::printf("Final huge multiplication time : %.2lf\n", GetSeconds() - start);

  // The top limb holds the integral part 3: the result is the fraction below it.
  result = AA;
  result._N = AA._N - 1;
  // The step numbers go with the run; the memory counter keeps what was used.
  ReleaseDiskPiNumbers(n);
  DeleteDiskInt(PP);
  DeleteDiskInt(QQ);
  return 1;
}
