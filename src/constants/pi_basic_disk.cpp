#include "constants/pi_basic_disk.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "bignum/bigint.h"
#include "bignum/smallint.h"
#include "constants/series.h"
#include "control/engine_setup.h"
#include "control/resume_file.h"
#include "control/run_parameters.h"
#include "runtime/runtime.h"
#include "disk/disk_file.h"
#include "disk/disk_multiply.h"
#include "disk/disk_newton.h"

namespace {

double TermFactor(int32_t formula) { return formula ? 0.12531328320802004 : 0.07052186177715092; }
double SizeConstant(int32_t formula) { return (formula ? 9.48 : 16.1) * std::log(10.0); }

void Progress(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

}  // namespace

BasicDiskLayout ComputeBasicDiskLayout(int32_t fftSize, double digitCount, int32_t formula) {
  BasicDiskLayout l;
  const double guarded = digitCount + 100;
  l.terms = int32_t(guarded * TermFactor(formula) + 1);
  l.termSize = 3 * std::log(double(l.terms)) + SizeConstant(formula);
  l.sizeAlloc = fftSize / 3;
  l.bigSizeAlloc = std::max(int32_t(guarded * std::log(10.0) / std::log(1e12)) + 1, l.sizeAlloc);
  // A range of S terms gives P, T and Q of about sizeAlloc limbs: one transform.
  l.stepTerms = int32_t(l.sizeAlloc * std::log(1e12) / l.termSize);
  // The step's last merge takes its two halves in transforms of half the
  // length, so each half must stay within floor(sizeAlloc / 2) limbs. The
  // size constant c is rounded (for Ramanujan just below ln 3073907232), and
  // a step of the estimate can pass that bound by a limb or two: shorten it
  // until the half's bound, taken with the true constant, fits.
  const double trueSize = 3 * std::log(double(l.terms)) + std::log(formula ? 3073907232.0 : 10939058860032000.0);
  while (l.stepTerms > 1 && double((l.stepTerms + 1) / 2) * trueSize / std::log(1e12) + 2 > l.sizeAlloc / 2)
    l.stepTerms--;
  l.steps = l.terms / l.stepTerms;
  return l;
}

void LendDiskWorkBuffer(int32_t size) {
  BorrowedBuffer = DiskWorkBuffer;
  BorrowedBufferSize = size;
}

void EndDiskWorkBufferLend() {
  BorrowedBuffer = nullptr;
  BorrowedBufferSize = 0;
}

void CombineSeriesOnDisk(DiskInt& PP, DiskInt& QQ, DiskInt& AA, int32_t bigSizeAlloc, int32_t sizeAlloc,
                         int32_t formula) {
  PP._Alloc = AA._Alloc = bigSizeAlloc + 1;
  LendDiskWorkBuffer(2 * sizeAlloc);
  if (formula == 0) {
    // 13591409 Q - T, with 61 x 210 x 1061 = 13591410.
    ShortMulDiskInt(QQ, 61, AA);
    ShortMulDiskInt(AA, 210, AA);
    ShortMulDiskInt(AA, 1061, AA);
    SubstractDiskInt(AA, QQ, AA);
    SubstractDiskInt(AA, PP, PP);
  } else {
    // 1103 Q + T.
    ShortMulDiskInt(QQ, 1103, AA);
    AddDiskInt(AA, PP, PP);
  }
  EndDiskWorkBufferLend();
}

void ScaledInvSqrtOnDisk(DiskInt& PP, DiskInt& AA, int32_t sizeAlloc, int32_t formula) {
  PP._Alloc -= 2;
  AA._Alloc -= 1;
  const double start = GetSeconds();
  ShortSqrtInvDiskInt(formula == 0 ? 10005 : 8, PP, AA);
  std::printf("InvSqrt time : %.2lf\n", GetSeconds() - start);
  PP._Alloc += 2;
  LendDiskWorkBuffer(2 * sizeAlloc);
  if (formula == 0) {
    // 1450 x 1472 x 2001 = 4270934400 = 426880 x 10005.
    ShortMulDiskInt(PP, 1450, PP);
    ShortMulDiskInt(PP, 1472, PP);
    ShortMulDiskInt(PP, 2001, PP);
  } else {
    ShortMulDiskInt(PP, 99, PP);
    ShortMulDiskInt(PP, 99, PP);
  }
  EndDiskWorkBufferLend();
}

int ComputePiBasicDisk(int32_t fftSize, double digitCount, DiskInt& result, double previousSeconds, FILE* resume,
                       double threshold) {
  const int32_t formula = SeriesFormula;
  const BasicDiskLayout layout = ComputeBasicDiskLayout(fftSize, digitCount, formula);
  const int32_t N = layout.terms;
  const double g = layout.termSize;
  const int32_t S = layout.stepTerms;
  const int32_t K = layout.steps;
  const int32_t sizeAlloc = layout.sizeAlloc;
  const int32_t bigSizeAlloc = layout.bigSizeAlloc;

  // The same leaves and work numbers as the standard mode.
  SetSeriesLeafTerms(N);
  const int32_t smallCapacity = int32_t(BigLeafTerms * g / std::log(1e6)) + 150;
  NewSmallInt(LeafW, smallCapacity);
  NewSmallInt(LeafP, smallCapacity);
  NewSmallInt(LeafT, smallCapacity);
  NewSmallInt(LeafQ, smallCapacity);
  const int32_t stepCapacity = sizeAlloc + 2 * int32_t(std::log(double(N)));
  BigInt BP, BT, BQ;
  NewBigInt(BP, stepCapacity);
  NewBigInt(BT, stepCapacity);
  NewBigInt(BQ, stepCapacity);
  DiskInt PP, QQ, AA;
  InitDiskInt(PP, "PP", bigSizeAlloc + 2);
  InitDiskInt(QQ, "QQ", bigSizeAlloc + 2);
  InitDiskInt(AA, "AA", bigSizeAlloc + 2);
  PP._Alloc = QQ._Alloc = AA._Alloc = bigSizeAlloc;
  std::printf("Total Physical Memory Allocated = %.0lf Kbytes\n", double(TotalAllocatedBytes) / 1024);

  int32_t stage = K;
  if (resume != nullptr) ReadResumeState(resume, stage, PP, QQ);

  const double t0 = GetSeconds();
  auto Stop = [&](int32_t code) {
    WriteResumeFile(GetSeconds() + previousSeconds - t0, code, PP, QQ);
    for (BigInt* x : {&BP, &BT, &BQ}) std::free(x->_Block);
    return 0;
  };

  if (stage >= 0) std::printf("Computing series with index N=%ld\n", long(N));
  if (stage == K) {
    std::printf("Starting step %ld\n", long(K));
    std::fflush(stdout);
    SplitSeriesBig(double(K) * S, N, BP, BT, BQ, false);
    BigIntToDiskInt(BT, PP);
    BigIntToDiskInt(BQ, QQ);
    stage = K - 1;
  }
  const int32_t startStage = stage;

  for (int32_t i = stage; i >= 0; i--) {
    std::printf("Starting step %ld ", long(i));
    std::fflush(stdout);
    SplitSeriesBig(double(i) * S, double(i + 1) * S, BP, BT, BQ, true);
    Progress(".");
    // Only the top limbs that the steps still to come cannot reach are kept.
    const int32_t u = int32_t(double(i) * S * (1.0 / N) * bigSizeAlloc);
    const int32_t c = bigSizeAlloc - u;
    PP._Alloc = QQ._Alloc = c;
    AA._Alloc = c - (BT._N - BP._N);
    MulBigByDiskInt(BP, PP, AA);
    Progress(".");
    MulBigByDiskInt(BT, QQ, PP);
    Progress(".");
    PP._Alloc = c + 1;
    LendDiskWorkBuffer(2 * sizeAlloc);
    AddDiskInt(PP, AA, PP);
    EndDiskWorkBufferLend();
    PP._Alloc = c;
    MulBigByDiskInt(BQ, QQ, QQ);
    Progress("\n");
    if ((threshold > 0 && GetSeconds() - t0 > threshold) || (threshold == -1 && i == 0)) return Stop(i - 1);
  }
  if (startStage >= 0) std::printf("Series computing time : %.2lf\n", GetSeconds() - t0);

  if (startStage >= StageSeriesDone) {
    CombineSeriesOnDisk(PP, QQ, AA, bigSizeAlloc, sizeAlloc, formula);
    const double start = GetSeconds();
    QQ._Alloc += 1;
    DivDiskInt(QQ, PP, AA, BT, BQ);
    std::printf("Division time : %.2lf\n", GetSeconds() - start);
    if (threshold > 0 && GetSeconds() - t0 > threshold) return Stop(StageDivisionDone);
  }

  if (startStage >= StageDivisionDone) {
    ScaledInvSqrtOnDisk(PP, AA, sizeAlloc, formula);
    if (threshold > 0 && GetSeconds() - t0 > threshold) return Stop(StageInvSqrtDone);
  }

  const double start = GetSeconds();
  MulDiskInt(PP, QQ, AA);
  std::printf("Final huge multiplication time : %.2lf\n", GetSeconds() - start);

  // The top limb holds the integral part 3: the result is the fraction below it.
  result = AA;
  result._N = AA._N - 1;
  // The step numbers go with the run; the memory counter keeps what was used.
  for (BigInt* x : {&BP, &BT, &BQ}) std::free(x->_Block);
  DeleteDiskInt(PP);
  DeleteDiskInt(QQ);
  return 1;
}
