// Square roots of whole numbers and the golden ratio in the disk modes: the
// steps of the memory version on disk numbers, the root in the files of "A"
// and its work space and square in those of "B". The check squares the root
// of N (for phi the root of 5, before phi = (1 + sqrt 5) / 2 is formed by a
// short addition and halving): the square reads N.000... or (N-1).999...
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "constants/classical_constants.h"
#include "disk/disk_file.h"
#include "disk/disk_multiply.h"
#include "disk/disk_newton.h"

namespace {
// 12 times the index of the highest limb below the top one that breaks the
// pattern of a right square of a root of `radicand` (the top limb radicand
// and zeros, or radicand - 1 and 999999999999), read from the top down one
// block of the work buffer at a time; limb 0 carries the dropped carries of
// the truncated square and is not read.
double WrongDigitsOfDiskSquare(DiskWorkspace& dw, const DiskInt& y, int32_t radicand) {
  const int32_t top = y._N - 1;
  double unit = 0;
  ReadDiskInt(y, &unit, 1, top);
  if (unit != radicand && unit != radicand - 1) return 12.0 * top;
  const double pattern = unit == radicand ? 0.0 : 999999999999.0;
  for (int32_t hi = top; hi > 1;) {
    const int32_t count = std::min(dw.WorkBufferSize, hi - 1);
    ReadDiskInt(y, dw.WorkBuffer, count, hi - count);
    for (int32_t i = count - 1; i >= 0; i--)
      if (dw.WorkBuffer[i] != pattern) return 12.0 * (hi - count + i);
    hi -= count;
  }
  return 0;
}
}  // namespace

double ComputeRootOnDisk(DiskWorkspace& dw, const ConstantChoice& choice, double digitCount, DiskInt& result,
                         double& wrongDigits) {
  const bool phi = choice.kind == ClassicalConstant::Phi;
  const int32_t radicand = phi ? 5 : choice.radicand;
  const int32_t n = int32_t(std::floor((digitCount + 100) / 12));
  DiskInt X, Y;
  InitDiskInt(X, "A", n);
  InitDiskInt(Y, "B", n);
  ShortSqrtInvDiskInt(dw, radicand, X, Y);
  ShortMulDiskInt(X, radicand, X);

  // The square, cut to the top limbs that Y holds (those of the root):
  // a count of at most 12 (only the lowest limb read differs) is right.
  MulDiskInt(dw, X, X, Y);
  const double wrong = WrongDigitsOfDiskSquare(dw, Y, radicand);
  wrongDigits = wrong > 12 ? std::min(digitCount, wrong) : 0;
  DeleteDiskInt(Y);

  double integral = 0;
  ReadDiskInt(X, &integral, 1, X._N - 1);
  if (phi) {
    integral += 1;
    WriteDiskInt(&integral, X, 1, X._N - 1);
    ShortDivDiskInt(X, 2, X);
    ReadDiskInt(X, &integral, 1, X._N - 1);
  }
  result = X;
  result._N = X._N - 1;
  return integral;
}
