#include "bignum/bigint_newton.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "bignum/bigint_multiply.h"
#include "bignum/limb_loops.h"
#include "bignum/residue_check.h"
#include "runtime/check_build.h"
#include "runtime/runtime.h"

namespace {
constexpr uint64_t kLimbBase = 1000000000000u;

// The residue of a number's limbs read as an integer (limb 0 the unit).
uint64_t LimbsResidue(const double* d, int64_t n) { return ResidueOfLimbs(d, n, kLimbBase); }

// A product s close to 1 becomes the magnitude of its distance to 1, as a
// header e on s's own low limbs, and the sign with which y times that
// magnitude corrects y. Above 1 the top limb is exactly 1 and the rest is
// s - 1; below 1 the top limbs are a run of 999999999999 and the nines'
// complement of the rest is 1 - s short of one unit in the last limb.
int FormError(BigInt& s, BigInt& e) {
  double* x = s._Digits;
  int32_t top = s._N - 1;
  int sign;
  int32_t n;
  if (x[top] == 1.0) {
    sign = -1;
    n = top == 0 ? 0 : std::max(int32_t(limb_loops::RunEnd(x, top, 0.0)), 1);
    if (n == 0) {  // s is exactly 1: a zero error
      x[0] = 0.0;
      n = 1;
    }
  } else {
    sign = 1;
    n = int32_t(limb_loops::RunEnd(x, int64_t(top) + 1, BigIntTopLimb));
    limb_loops::Run(n, 0, [&](int64_t first, int64_t last) {
      for (int64_t i = first; i < last; i++) x[i] = BigIntTopLimb - x[i];
    });
    if (n == 0) {  // all nines: 1 - s is below one unit of the last limb
      x[0] = 0.0;
      n = 1;
    }
  }
  e._Digits = x;
  e._N = n;
  e._Alloc = n;
  e._Offset = s._Offset;
  e._Block = nullptr;
  return sign;
}

// A header for the correction product on the limbs of s above e, which the
// top of s no longer needs once e is formed.
BigInt SpareHeader(const BigInt& s, int32_t sAlloc, const BigInt& e, int32_t cap) {
  BigInt t;
  t._Digits = s._Digits + e._N;
  t._Alloc = std::min(sAlloc - e._N, std::min(cap, e._N));
  t._N = 0;
  t._Offset = 0;
  return t;
}

// y + sign t at their weights, on newN limbs: y keeps the weight of its top
// limb, its limbs move up, the new low limbs start at zero; limbs of t that
// fall below the new bottom are dropped.
void ApplyCorrection(BigInt& y, int32_t newN, const BigInt& t, int sign) {
  double* v = y._Digits;
  const int32_t n = y._N;
  const int32_t newOffset = y._Offset + n - newN;
  if (newN >= n) {
    limb_loops::Move(v, newN - n, 0, n);
    limb_loops::Zero(v, newN - n);
  } else {
    limb_loops::Move(v, 0, n - newN, newN);
  }
  // The limbs of t that land inside y: t's limbs lie apart from y's.
  const double sg = sign;
  const int64_t shift = int64_t(t._Offset) - newOffset;
  const int64_t from = std::max<int64_t>(0, -shift), to = std::min<int64_t>(t._N, newN - shift);
  limb_loops::Run(to - from, 0, [&](int64_t first, int64_t last) {
    for (int64_t j = from + first; j < from + last; j++) v[j + shift] += sg * t._Digits[j];
  });
  y._N = newN;
  y._Offset = newOffset;
  UpdateBigInt(y);
}

// First-cut rule: the first approximation of 256 limbs or more is cut to
// c + 2 limbs, c being the capacity halved down to 240 or less, so that the
// doublings from there end on the capacity instead of overshooting it.
void FirstCut(BigInt& y) {
  int32_t c = y._Alloc;
  while (c > 240) c /= 2;
  const int32_t keep = c + 2;
  if (y._N <= keep) return;
  const int32_t drop = y._N - keep;
  std::memmove(y._Digits, y._Digits + drop, size_t(keep) * sizeof(double));
  y._N = keep;
  y._Offset += drop;
}

// Two limbs of a double approximation f of a number below 1 (offset -2).
void StartFromDouble(double f, BigInt& y) {
  const double top = std::floor(f * BigIntBase);
  y._Digits[1] = top;
  y._Digits[0] = std::floor((f * BigIntBase - top) * BigIntBase);
  y._N = 2;
  y._Offset = -2;
}

}  // namespace

int32_t InvBigInt(FFTWorkspace& ws, BigInt& a, BigInt& y, BigInt& s) {
  const double t = a._Digits[a._N - 1];
  const double u = a._N > 1 ? a._Digits[a._N - 2] : 0.0;
  StartFromDouble(1.0 / (t + 1e-12 * u), y);

  bool first = true;
  while (y._N < y._Alloc - 1) {
    const int32_t n = y._N;
    // y stands for the reciprocal of a's top `want` limbs read as an
    // integer. A divisor shorter than that is read as extended with zero
    // limbs: its product with y is then exact, and s must show the zeros
    // below it, or the error would lose the unit that the nines' complement
    // leaves out at the level of y's own last limb and y would not gain
    // precision.
    const int32_t want = std::min(2 * n, y._Alloc);
    const int32_t len = std::min(want, a._N);
    BigInt top;
    top._Digits = a._Digits + (a._N - len);
    top._N = len;
    top._Alloc = len;
    top._Offset = want - len;
    y._Offset = 1 - n - want;

    const int32_t sAlloc = s._Alloc;
    s._Alloc = std::min(2 * n, sAlloc);
    TopMulBigInt(ws, y, top, s);
    const int32_t pad = int32_t(std::min<int64_t>(int64_t(n) + want, s._Alloc) -
                                std::min<int64_t>(int64_t(n) + len, s._Alloc));
    if (pad > 0) {
      limb_loops::Move(s._Digits, pad, 0, s._N);
      limb_loops::Zero(s._Digits, pad);
      s._N += pad;
      s._Offset -= pad;
    }
    s._Alloc = sAlloc;

    BigInt e;
    const int sign = FormError(s, e);
    BigInt corr = SpareHeader(s, sAlloc, e, n);
    // y was the first factor of the product just made and is unchanged.
    TopMulBigInt(ws, y, e, corr, /*reuseFirst=*/true);

    const int32_t newN = int32_t(std::min<int64_t>(int64_t(n) + y._Offset - corr._Offset, y._Alloc));
    ApplyCorrection(y, newN, corr, sign);
    if (first && y._N > 255) {
      FirstCut(y);
      first = false;
    }
  }
  y._Offset = 1 - y._N - a._N - a._Offset;
  return y._Offset;
}

namespace {
// x - r as SubstractBigInt makes it, truncated to the higher offset: the
// residue of the value it must leave, from that of x's value and of r's
// limbs; what the truncation drops (limbs below B^o of the operand with
// the lower offset, less than B^o) is added to `error`.
uint64_t DifferenceResidue(const BigInt& x, uint64_t xValue, const BigInt& r, uint64_t rLimbs, LimbBound& error) {
  const int32_t o = std::max(x._Offset, r._Offset);
  if (x._Offset != r._Offset) error = error + LimbPowerBound(o);
  return SubResidue(ResidueAboveWeight(x, o, xValue), ResidueAboveWeight(r, o, ResidueAtWeight(rLimbs, r._Offset)));
}

// x = y x, truncated to x's capacity, with y's spectrum taken again when
// `reuseFirst`. A product into the limbs of its own long factor must copy
// every piece of it aside before the deposits reach it and split it in a
// pass of its own; into the scratch r, when r holds as many limbs, the
// pieces are split as the transform reads them. The two records then trade
// their limbs, and r holds x's old ones: the limbs are the same either way.
uint64_t MulIntoSpare(FFTWorkspace& ws, BigInt& y, BigInt& x, BigInt& r, bool reuseFirst) {
  if (r._Alloc != x._Alloc) return MulBigInt(ws, y, x, x, reuseFirst);
  const uint64_t residue = MulBigInt(ws, y, x, r, reuseFirst);
  std::swap(x, r);
  return residue;
}

// x without its limbs more than 100 limbs below the weight B^-k of a
// correction w (|w| < wSize <= B^-k): they add less than wSize times
// B^(x's offset + drop), 100 limbs under x's last limb, to w x, whose limbs
// below x's are dropped anyway. `error` receives that bound (zero when
// nothing is dropped).
BigInt AboveCorrection(const BigInt& x, int32_t k, LimbBound wSize, LimbBound& error) {
  BigInt view = x;
  error = LimbBound{};
  if (k - 100 <= 0) return view;
  const int32_t drop = std::min(k - 100, x._N - 1);
  view._Digits += drop;
  view._N -= drop;
  view._Offset += drop;
  if (drop > 0) error = wSize * LimbPowerBound(int64_t(x._Offset) + drop);
  return view;
}

// The division made over by residues: q = A / B through the reciprocal y of
// B's top limbs, q0 = y A and d0 = 1 + e0 = y B, then passes q' = q (1 - w),
// d' = d (1 - w) with w the top limbs of e. y need not be right (a wrong
// one only slows the passes down): the proof rests on
//   Phi = q B - A d,
// which the products keep small whatever w is. With the truncations of
// each pass (eq in q', ed in d'),
//   Phi' = q' B - A d' = (1 - w) Phi + eq B - A ed,
// and at the start Phi0 = A eb - ea B (ea, eb what y A and y B drop). At the
// end d = 1 + e with e the few limbs left in d, so
//   |A - q B| = |A e + Phi| <= |A| |e| + |Phi|,
// each bounded from the lengths and offsets of the numbers as they were
// (a number of limbs up to weight t, carried, is below B^t; a truncated
// product drops TruncatedProductError; an unwritten part of a product,
// w times the limbs of q or of e left out below it or w e in a pass that keeps
// d's error alone, at most its factors' bounds). The residues say that
// every product, subtraction and cut was that step's exact operation on
// the numbers the step before left: the products check themselves (their
// residue comes back), the differences and cuts are made over here, and
// the dividend and divisor are the ones the check took.
struct DivisionProof {
  bool Matched = true;
  LimbBound Phi;
  LimbBound A, B;     // |A|, |B|
  uint64_t Q = 0;     // the residue of q's value
  uint64_t E = 0;     // the residue of e's value
};
}  // namespace

void DivBigInt(FFTWorkspace& ws, BigInt& q, BigInt& d, BigInt& r, BigInt& w, BigInt& y, DivisionStepCheck* check) {
  const bool verify = check != nullptr && ChecksBuiltIn;
  auto fault = [&](const char* place, BigInt& x) {
    if (check != nullptr && check->Fault != nullptr) check->Fault(place, x._Digits, x._N);
  };
  const int32_t third = ws.N / 3;
  int32_t b = std::min(third - third / 256, d._N);
  const int32_t dLength = d._N;

  auto viewTop = [&](int32_t k) {
    w._Digits = d._Digits + (d._N - k);
    w._N = k;
    w._Alloc = k;
    w._Offset = d._N + d._Offset - k;
  };

  // One reciprocal of the divisor's top b limbs, the most one transform takes.
  viewTop(b);
  const int32_t yAlloc = y._Alloc;
  y._Alloc = b;
  InvBigInt(ws, w, y, r);
  y._Alloc = yAlloc;
  fault("reciprocal", y);

  DivisionProof proof;
  if (verify) {
    proof.Matched = LimbsResidue(d._Digits, d._N) == check->DivisorResidue &&
                    LimbsResidue(q._Digits, q._N) == check->DividendResidue;
    proof.A = LimbPowerBound(int64_t(q._N) + q._Offset);
    proof.B = LimbPowerBound(int64_t(d._N) + d._Offset);
  }
  const int32_t yN = y._N, aN = q._N, bN = d._N;
  const uint64_t dLimbs = MulIntoSpare(ws, y, d, r, false);
  const uint64_t qLimbs = MulIntoSpare(ws, y, q, r, /*reuseFirst=*/true);

  // d = 1 + e: keep e alone, signed.
  double& top = d._Digits[d._N - 1];
  if (verify) {
    // 1 at weight B^0, or the nines just below it.
    const bool nearOne = (top == 1.0 && d._N - 1 + d._Offset == 0) || (top == BigIntTopLimb && d._N + d._Offset == 0);
    proof.Matched = proof.Matched && nearOne;
    proof.Q = ResidueAtWeight(qLimbs, q._Offset);
    proof.E = SubResidue(ResidueAtWeight(dLimbs, d._Offset), 1);
    proof.Phi = TruncatedProductError(yN, aN, q._Offset) * proof.B + proof.A * TruncatedProductError(yN, bN, d._Offset);
  }
  if (top == 1.0)
    top = 0.0;
  else if (top == BigIntTopLimb)
    top = -1.0;
  TrimBigInt(d);

  // Each pass multiplies q by 1 - e_top (e_top the top b limbs of e) and
  // leaves in d the error that remains, about b limbs smaller.
  while (d._N > 4) {
    b = std::min(b, d._N);
    viewTop(b);
    // |w| and |e| below B^(e's top weight + 1); w's value leaves e with d's cut.
    const LimbBound eSize = LimbPowerBound(int64_t(d._N) + d._Offset);
    const uint64_t wValue = verify ? ResidueOfBigInt(w) : 0;

    const int32_t k = -(d._N + d._Offset);
    LimbBound qError;
    BigInt qView = AboveCorrection(q, k, eSize, qError);
    const int32_t wN = w._N, qN = qView._N;
    const uint64_t rLimbs = MulBigInt(ws, w, qView, r);
    uint64_t expected = 0;
    if (verify) {
      qError = qError + TruncatedProductError(wN, qN, r._Offset);
      expected = DifferenceResidue(q, proof.Q, r, rLimbs, qError);
    }
    SubstractBigInt(q, r, q);
    fault("quotient step", q);
    if (verify) {
      proof.Q = ResidueOfBigInt(q);
      proof.Matched = proof.Matched && proof.Q == expected;
    }

    LimbBound dError;
    if (2 * int64_t(d._N) > dLength) {
      BigInt eView = AboveCorrection(d, k, eSize, dError);
      const int32_t eN = eView._N;
      const uint64_t r2Limbs = MulBigInt(ws, w, eView, r, /*reuseFirst=*/true);
      d._N -= b;
      if (verify) {
        dError = dError + TruncatedProductError(wN, eN, r._Offset);
        expected = DifferenceResidue(d, SubResidue(proof.E, wValue), r, r2Limbs, dError);
      }
      SubstractBigInt(d, r, d);
      fault("divisor step", d);
      if (verify) {
        proof.E = ResidueOfBigInt(d);
        proof.Matched = proof.Matched && proof.E == expected;
      }
    } else {
      d._N -= b;
      proof.E = SubResidue(proof.E, wValue);
      dError = eSize * eSize;  // w e, left out
    }
    if (verify) proof.Phi = (LimbPowerBound(0) + eSize) * proof.Phi + qError * proof.B + proof.A * dError;
  }

  if (verify) {
    proof.Matched = proof.Matched && ResidueOfBigInt(d) == proof.E;
    const LimbBound eLeft = d._N > 0 ? LimbPowerBound(int64_t(d._N) + d._Offset) : LimbBound{};
    check->Verified = proof.Matched;
    check->Error = proof.A * eLeft + proof.Phi;
    check->Residue = proof.Q;
    check->N = q._N;
    check->Offset = q._Offset;
  }
}

void SplitShortFactor(int32_t K, int32_t& x, int32_t& m) {
  x = K;
  m = 1;
  if (K > 1000) {
    for (int32_t j = 2; int64_t(j) * j < K; j++)
      if (K % j == 0) m = K / j;
    x = K / m;
  }
}

namespace {
// The last Newton step of an inverse square root, made over again by
// residues: y' = y + sign t with t = (y e) / 2 truncated, e = |1 - K y^2|
// read from the square s. Every operation of the step is exact or
// truncated as designed (the two products check themselves), so matching
// residues at each say that y' is that step's exact result; then
// K y'^2 - 1 = -(3/4) e^2 - e^3 / 4 plus the truncations (a few units of
// y''s last limb, times K y < 100), and an e below B^((3 - newN) / 2) makes
// K y'^2 read as 1 to all but its last InvSqrtCheckSlack limbs, which is
// what the check by squaring would find. The square of y in the step is
// that identity for y itself at full precision, so a fault anywhere before
// changes e and fails the bound.
struct StepResidues {
  bool Matched = true;
  uint64_t Square = 0;  // s after the square, then after the short products
  uint64_t Error = 0;   // e once read from s
};
}  // namespace

void ShortSqrtInvBigInt(FFTWorkspace& ws, int32_t K, BigInt& y, BigInt& s, InvSqrtStepCheck* check) {
  StartFromDouble(1.0 / std::sqrt(double(K)), y);

  int32_t x, m;
  SplitShortFactor(K, x, m);
  if (x > 1000) FatalError("Error in ShortSqrtInvBigInt, K is too large\n");
  if (check != nullptr) *check = InvSqrtStepCheck{};

  bool first = true;
  while (y._N < y._Alloc) {
    // A step about doubles y's limbs (a few short of it): the one that can
    // reach the capacity is made over by residues (a last step that does
    // not is left to the check by squaring).
    const bool verify = check != nullptr && ChecksBuiltIn && 2 * int64_t(y._N) + 16 >= y._Alloc;
    StepResidues step;
    // y's residue before the square: y must be the same number until the
    // correction is added.
    const uint64_t yBefore = verify ? LimbsResidue(y._Digits, y._N) : 0;
    // One limb of s stays free for the carry of the short multiplications.
    const int32_t sAlloc = s._Alloc;
    s._Alloc = sAlloc - 1;
    // The residue the square's check found carries on to the steps after it.
    step.Square = TopSquareBigInt(ws, y, s);
    s._Alloc = sAlloc;
    ShortMulBigInt(s, x, s);
    if (m != 1) ShortMulBigInt(s, m, s);
    const int32_t sTop = s._N - 1, sOffset = s._Offset;
    if (verify) {
      const uint64_t scaled = LimbsResidue(s._Digits, s._N);
      step.Matched = scaled == MulResidue(step.Square, MulResidue(uint64_t(x), uint64_t(m)));
      step.Square = scaled;
    }

    BigInt e;
    const int sign = FormError(s, e);
    if (verify) {
      // Above 1: s = B^top + e; below: s = B^(top + 1) - 1 - e.
      const uint64_t er = LimbsResidue(e._Digits, e._N);
      step.Error = er;
      const uint64_t expected = sign < 0 ? AddResidue(ResidueOfBigIntScale(sTop), er)
                                         : SubResidue(SubResidue(ResidueOfBigIntScale(sTop + 1), 1), er);
      step.Matched = step.Matched && expected == step.Square;
    }
    BigInt corr = SpareHeader(s, sAlloc, e, y._N);
    // While y fits one slice, buffer A still holds its spectrum from the
    // square (its length and limbs decide whether it is taken).
    const uint64_t corrResidue = TopMulBigInt(ws, y, e, corr, /*reuseFirst=*/true);
    uint64_t yResidue = 0;
    double parity = 0.0;
    if (verify) {
      // e and y still what they were: the product was made of them.
      step.Matched = step.Matched && LimbsResidue(e._Digits, e._N) == step.Error;
      parity = corr._Digits[0] - 2.0 * std::floor(corr._Digits[0] * 0.5);
      yResidue = LimbsResidue(y._Digits, y._N);
      step.Matched = step.Matched && yResidue == yBefore;
    }
    ShortDivBigInt(corr, 2, corr);
    if (verify) {
      const uint64_t half = LimbsResidue(corr._Digits, corr._N);
      step.Matched = step.Matched && AddResidue(MulResidue(half, 2), uint64_t(parity)) == corrResidue;
    }

    const int32_t newN = std::min(-corr._Offset, y._Alloc);
    const int32_t n = y._N;
    ApplyCorrection(y, newN, corr, sign);  // y._Offset = -newN
    if (verify) {
      // y's limbs moved up (or its lowest dropped), and t's limbs at or
      // above y's new bottom added with their sign.
      uint64_t expected = newN >= n ? MulResidue(yResidue, ResidueOfBigIntScale(newN - n)) : 0;
      if (newN < n) step.Matched = false;  // never in a run: the step only grows y
      const int64_t shift = int64_t(corr._Offset) - y._Offset;
      const int64_t from = std::max<int64_t>(0, -shift), to = std::min<int64_t>(corr._N, newN - shift);
      if (to > from) {
        const uint64_t t = MulResidue(LimbsResidue(corr._Digits + from, to - from), ResidueOfBigIntScale(int32_t(from + shift)));
        expected = sign > 0 ? AddResidue(expected, t) : SubResidue(expected, t);
      }
      const uint64_t result = LimbsResidue(y._Digits, y._N);
      step.Matched = step.Matched && result == expected && y._N == newN;
      // s near 1: its 1 at weight B^0, or its nines up to just below it.
      const bool nearOne = sign < 0 ? sTop + sOffset == 0 : sTop + 1 + sOffset == 0;
      // The bound on e: e < B^(e's limbs + s's offset), and the truncation
      // of the square times K stays below a limb of s.
      const int64_t eTop = std::max<int64_t>(int64_t(e._N) + sOffset, int64_t(sOffset) + 2);
      check->Verified = step.Matched && nearOne && newN == y._Alloc && 2 * eTop <= 3 - int64_t(newN);
      check->Residue = result;
      check->N = y._N;
      check->Offset = y._Offset;
    } else if (check != nullptr) {
      check->Verified = false;
    }
    if (first && newN >= 256) {
      FirstCut(y);
      y._Offset = -y._N;
      first = false;
      if (check != nullptr) check->Verified = false;
    }
  }
}

int32_t LimbsOffOne(const BigInt& s) {
  const int64_t units = -int64_t(s._Offset);  // the index of the limb of weight 1
  const int32_t top = s._N - 1;
  double pattern;
  int32_t from;
  if (units == top && s._Digits[top] == 1.0) {
    pattern = 0.0;  // 1.000...
    from = top - 1;
  } else if (units == s._N) {
    pattern = BigIntTopLimb;  // 0.999...
    from = top;
  } else {
    return s._N;
  }
  for (int32_t k = from; k >= 0; k--)
    if (s._Digits[k] != pattern) return k + 1;
  return 0;
}

int32_t InvSqrtCheckLimbs(FFTWorkspace& ws, int32_t K, BigInt& y, BigInt& s, const InvSqrtStepCheck* step) {
  if (!ChecksBuiltIn) return 0;
  // A last step made over by residues, whose y is still what it left: the
  // identity holds without the square.
  if (step != nullptr && step->Verified && y._N == step->N && y._Offset == step->Offset &&
      LimbsResidue(y._Digits, y._N) == step->Residue)
    return 0;
  int32_t x, m;
  SplitShortFactor(K, x, m);
  // The square is checked by the comparison with 1 along with y; one that
  // fails it is made again with its own residue check, so that a fault of
  // the square alone does not condemn a right y.
  int32_t off = 0;
  for (int attempt = 0; attempt < 2; attempt++) {
    const int32_t sAlloc = s._Alloc;
    s._Alloc = std::min(sAlloc, y._N + 1) - 1;  // a limb free for the carries
    if (attempt == 0)
      TopSquareBigIntForCheck(ws, y, s);
    else
      TopSquareBigInt(ws, y, s);
    s._Alloc = sAlloc;
    ShortMulBigInt(s, x, s);
    if (m != 1) ShortMulBigInt(s, m, s);
    off = LimbsOffOne(s);
    if (off <= InvSqrtCheckSlack) break;
  }
  return off;
}
