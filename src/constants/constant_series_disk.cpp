// The series constants in the disk modes: the series summed in steps whose
// exact P, Q, T fit one transform, from the last step to the first, merged
// into the disk numbers of T and Q cut to the digits that the steps still to
// come need, then the disk division T / Q. The two carried numbers are all a
// stopped run leaves: a later run goes on from the stage it saved.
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

DiskRecordState RecordOf(const DiskInt& x) { return DiskRecordState{x._N, x._Offset, x._FileStart}; }

void ApplyRecord(DiskInt& x, const DiskRecordState& r) {
  x._N = r.N;
  x._Offset = r.Offset;
  x._FileStart = r.FileStart;
}
}  // namespace

SeriesDiskLayout SeriesLayoutOnDisk(const HypergeometricSeries& s, int32_t fftSize, double digitCount) {
  SeriesDiskLayout l;
  l.limbs = ConstantPrecisionLimbs(digitCount);
  l.terms = HypergeometricTermCount(s, digitCount, 100);
  const int32_t sizeAlloc = fftSize / 3;
  l.stepTerms = HypergeometricStepTerms(s, l.terms, sizeAlloc - 8);
  l.steps = (l.terms - 1) / l.stepTerms + 1;
  // Each step's exact Q fits one transform's factor.
  l.exactLimbs = int64_t(l.steps) * sizeAlloc + 100;
  return l;
}

int SumSeriesOnDisk(DiskWorkspace& dw, const HypergeometricSeries& s, const SeriesDiskRun& run, DiskInt& value) {
  FFTWorkspace& w = *dw.FFT;
  const SeriesDiskLayout layout = SeriesLayoutOnDisk(s, run.fftSize, run.digitCount);
  const int32_t limbs = layout.limbs, terms = layout.terms, step = layout.stepTerms;
  const int32_t last = layout.steps - 1;  // steps 0 .. last
  const int32_t sizeAlloc = run.fftSize / 3;
  const bool unitP = s.p == nullptr;

  DiskInt PP, QQ, AA;
  InitDiskInt(PP, run.names.T, limbs + 2);
  InitDiskInt(QQ, run.names.Q, limbs + 2);
  InitDiskInt(AA, run.names.scratch, limbs + 2);
  PP._Alloc = QQ._Alloc = AA._Alloc = limbs;
  int32_t stage = last;
  if (run.resume != nullptr) {
    stage = run.resume->Stage;
    ApplyRecord(PP, run.resume->PP);
    ApplyRecord(QQ, run.resume->QQ);
  }
  const double t0 = GetSeconds();

  SeriesRange r;
  if (stage == last) {
    SplitHypergeometricRange(w, s, terms, double(last) * step, terms, false, r);
    BigIntToDiskInt(r.T, PP);
    BigIntToDiskInt(r.Q, QQ);
    FreeRange(r);
    stage = last - 1;
  }
  for (int32_t i = stage; i >= 0; i--) {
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
    // Only the two carried numbers go on to the next run.
    if ((run.threshold > 0 && GetSeconds() - t0 > run.threshold) || (run.threshold == -1 && i == 0)) {
      AA._Alloc = limbs + 2;  // every file it may have used
      DeleteDiskInt(AA);
      if (run.save) run.save(GetSeconds() - t0 + run.previousSeconds, DiskPiState{i - 1, RecordOf(PP), RecordOf(QQ)});
      return 0;
    }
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
  value = PP;
  return 1;
}

double FractionOfDiskValue(const DiskInt& value, DiskInt& fraction) {
  // The fraction limbs lie below the unit limb.
  const int32_t count = -value._Offset;
  if (count < 1 || count > value._N || value._N > count + 1)
    FatalError("ERROR in FractionOfDiskValue, the value is not a fraction below one limb\n");
  double integral = 0;
  if (count < value._N) ReadDiskInt(value, &integral, 1, count);
  fraction = value;
  fraction._N = count;
  return integral;
}

DiskInt WholeOfDiskFraction(const DiskInt& fraction, double integral) {
  // The integral limb stays on the files just above the fraction.
  DiskInt whole = fraction;
  if (integral != 0) whole._N = fraction._N + 1;
  return whole;
}

double WrongDigitsBetweenOnDisk(const DiskInt& a, const DiskInt& b, DiskInt& scratch, double digitCount) {
  scratch._Alloc = std::max(a._N, b._N) + 4;
  SubstractDiskInt(a, b, scratch);
  double top = 0;
  if (scratch._N > 0) ReadDiskInt(scratch, &top, 1, scratch._N - 1);
  // A negative difference ends in a top limb -1: the other way round.
  if (top < 0) {
    SubstractDiskInt(b, a, scratch);
    if (scratch._N > 0) ReadDiskInt(scratch, &top, 1, scratch._N - 1);
  }
  if (scratch._N == 0 || top == 0) return 0;
  BigInt d;
  NewBigInt(d, 4);
  d._N = 1;
  d._Digits[0] = top;
  d._Offset = scratch._Offset + scratch._N - 1;
  const double wrong = WrongDigitsOfDifference(d, digitCount);
  std::free(d._Block);
  return wrong;
}
