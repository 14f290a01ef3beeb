// The series constants in the disk modes: the series summed in steps whose
// exact P, Q, T fit one transform, from the last step to the first, merged
// into the disk numbers "PP" (T) and "QQ" (Q) cut to the digits that the
// steps still to come need, then the disk division T / Q.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "constants/classical_constants.h"
#include "constants/hypergeometric.h"
#include "disk/disk_file.h"
#include "disk/disk_multiply.h"
#include "disk/disk_newton.h"
#include "runtime/runtime.h"

namespace {
void FreeRange(SeriesRange& r) {
  for (BigInt* x : {&r.P, &r.Q, &r.T}) std::free(x->_Block);
  r = SeriesRange{};
}
}  // namespace

double ComputeSeriesOnDisk(DiskWorkspace& dw, const HypergeometricSeries& s, int32_t fftSize, double digitCount,
                           DiskInt& result) {
  FFTWorkspace& w = *dw.FFT;
  const int32_t limbs = ConstantPrecisionLimbs(digitCount);
  const int32_t terms = HypergeometricTermCount(s, digitCount, 100);
  const int32_t sizeAlloc = fftSize / 3;
  const int32_t step = HypergeometricStepTerms(s, terms, sizeAlloc - 8);
  const int32_t last = (terms - 1) / step;  // steps 0 .. last
  const bool unitP = s.p == nullptr;

  DiskInt PP, QQ, AA;
  InitDiskInt(PP, "PP", limbs + 2);
  InitDiskInt(QQ, "QQ", limbs + 2);
  InitDiskInt(AA, "AA", limbs + 2);
  PP._Alloc = QQ._Alloc = AA._Alloc = limbs;

  SeriesRange r;
  SplitHypergeometricRange(w, s, terms, double(last) * step, terms, false, r);
  BigIntToDiskInt(r.T, PP);
  BigIntToDiskInt(r.Q, QQ);
  FreeRange(r);
  for (int32_t i = last - 1; i >= 0; i--) {
    SplitHypergeometricRange(w, s, terms, double(i) * step, double(i + 1) * step, true, r);
    // T = Tstep QQ + Pstep PP and Q = Qstep QQ, to the limbs that the sum
    // from this step on needs.
    const int32_t u = std::min(limbs - 8, int32_t(RangeSmallness(s, double(i) * step) / 12));
    const int32_t c = limbs - u;
    PP._Alloc = QQ._Alloc = c;
    if (unitP) {
      AA._Alloc = c;
      MulBigByDiskInt(dw, r.T, QQ, AA);
    } else {
      AA._Alloc = c - (r.T._N - r.P._N);
      MulBigByDiskInt(dw, r.P, PP, AA);
      MulBigByDiskInt(dw, r.T, QQ, PP);
    }
    PP._Alloc = c + 1;
    AddDiskInt(PP, AA, PP);
    PP._Alloc = c;
    MulBigByDiskInt(dw, r.Q, QQ, QQ);
    FreeRange(r);
  }

  BigInt q, inverse;
  NewBigInt(q, sizeAlloc + 4);
  NewBigInt(inverse, sizeAlloc + 4);
  PP._Alloc = limbs + 1;
  DivDiskInt(dw, PP, QQ, AA, q, inverse);
  std::free(q._Block);
  std::free(inverse._Block);
  DeleteDiskInt(QQ);
  DeleteDiskInt(AA);

  // The fraction limbs lie below the unit limb.
  const int32_t fraction = -PP._Offset;
  if (fraction < 1 || fraction > PP._N) FatalError("ERROR in ComputeSeriesOnDisk, the quotient has no fraction\n");
  double integral = 0;
  if (fraction < PP._N) ReadDiskInt(PP, &integral, 1, fraction);
  result = PP;
  result._N = fraction;
  return integral;
}
