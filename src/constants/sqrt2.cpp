#include "constants/sqrt2.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "bignum/bigint_multiply.h"
#include "bignum/bigint_newton.h"
#include "runtime/progress.h"
#include "runtime/runtime.h"
#include "disk/disk_file.h"
#include "disk/disk_multiply.h"
#include "disk/disk_newton.h"

int ComputeSqrt2InMemory(FFTWorkspace& w, double digitCount, BigInt& result) {
  // At least 89 guard digits beyond the requested ones.
  int32_t n = int32_t(std::floor((digitCount + 100) / 12));
  BigInt X, Y;
  NewBigInt(X, n);
  NewBigInt(Y, n);
  std::printf("Total Physical Memory Allocated = %lf Kbytes\n", double(TotalAllocatedBytes) / 1024);
  std::printf("\n");
  std::printf("Computing Sqrt(2) with %.0lf digits...\n", digitCount);
  std::fflush(stdout);

  ReportProgressPhase(RunPhase::Root);
  double start = GetSeconds();
  // 1/sqrt(2) is a pure fraction; the limb kept free on top receives the
  // integral part 1 when it is doubled into sqrt(2).
  X._Alloc -= 1;
  ShortSqrtInvBigInt(w, 2, X, Y);
  X._Alloc += 1;
  ShortMulBigInt(X, 2, X);
  std::printf("Time of sqrt(2) computation : %.2lf\n", GetSeconds() - start);
  std::printf("\n");
  std::printf("Verification\n");
  std::fflush(stdout);

  ReportProgressPhase(RunPhase::Square);
  start = GetSeconds();
  TopSquareBigInt(w, X, Y);
  std::printf("Time of verification : %.2lf\n", GetSeconds() - start);
  int right = ReportSqrt2Check(WrongDigitsOfSquare(Y));

  std::free(Y._Block);
  result = X;
  result._N = X._N - 1;
  return right;
}

double SquarePatternLimb(double topLimb) { return topLimb == 1.0 ? BigIntTopLimb : 0.0; }

double WrongDigitsOfSquare(const BigInt& y) {
  int32_t m = y._N;
  double pattern = SquarePatternLimb(y._Digits[m - 1]);
  // Limb 0 carries the dropped carries of the truncated square: it is not read.
  for (int32_t k = m - 2; k > 0; k--)
    if (y._Digits[k] != pattern) return 12.0 * k;
  return 0;
}

int ReportSqrt2Check(double wrongDigits) {
  if (wrongDigits > 12) {
    std::printf("The last %.0lf digits of the result are wrong\n", wrongDigits);
    return 0;
  }
  std::printf("The computation is OK\n");
  return 1;
}

// The disk version: the same steps on "A" (the root) and "B" (its work
// space, then the square), the check streamed through the disk work buffer.
int ComputeSqrt2OnDisk(DiskWorkspace& dw, double digitCount, DiskInt& result) {
  const int32_t n = int32_t(std::floor((digitCount + 100) / 12));
  DiskInt X, Y;
  InitDiskInt(X, "A", n);
  InitDiskInt(Y, "B", n);
  std::printf("Total Physical Memory Allocated = %lf Kbytes\n", double(TotalAllocatedBytes) / 1024);
  std::printf("Computing Sqrt(2) with %.0lf digits\n", digitCount);
  std::fflush(stdout);

  ReportProgressPhase(RunPhase::Root);
  double start = GetSeconds();
  ShortSqrtInvDiskInt(dw, 2, X, Y);
  ShortMulDiskInt(X, 2, X);
  std::printf("Time of sqrt(2) computation : %.2lf\n", GetSeconds() - start);
  std::printf("\n");
  std::printf("Verification\n");
  std::fflush(stdout);

  ReportProgressPhase(RunPhase::Square);
  start = GetSeconds();
  MulDiskInt(dw, X, X, Y);
  std::printf("Time of verification : %.2lf\n", GetSeconds() - start);

  // Top limb alone, then the limbs below it from the top down, one block of
  // the work buffer at a time; the scan reaches limb 0.
  const int32_t m = Y._N;
  double top;
  ReadDiskInt(Y, &top, 1, m - 1);
  const double pattern = SquarePatternLimb(top);
  double wrong = 0;
  for (int32_t hi = m - 1; hi > 0 && wrong == 0;) {
    const int32_t cnt = std::min(dw.WorkBufferSize, hi);
    ReadDiskInt(Y, dw.WorkBuffer, cnt, hi - cnt);
    for (int32_t i = cnt - 1; i >= 0; i--)
      if (dw.WorkBuffer[i] != pattern) {
        wrong = 12.0 * (hi - cnt + i);
        break;
      }
    hi -= cnt;
  }
  const int right = ReportSqrt2Check(wrong);

  result = X;
  result._N = X._N - 1;
  DeleteDiskInt(Y);
  return right;
}
