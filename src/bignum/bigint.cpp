#include "bignum/bigint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bignum/carry_pass.h"
#include "bignum/limb_loops.h"
#include "runtime/runtime.h"

namespace {
constexpr double InvBase = 1e-12;

// A power of two that divides the base: its inverse is exact, every step of
// the serial short division is exact, and the remainder carried into a limb
// is that of the limb above alone (the base is a multiple of m).
bool ExactShortDivisor(int32_t m) { return m >= 2 && m <= 512 && (m & (m - 1)) == 0; }

// The serial short division's limbs for such an m, in blocks at once: each
// limb's remainder from above is the floor-mod of the limb above by m, read
// before any block writes (the result may be in place).
void ShortDivByPowerOfTwo(const double* x, int32_t n, double md, double* out) {
  const double inv = 1.0 / md;
  auto remainderOf = [&](double v) { return v - md * std::floor(v * inv); };
  const int64_t blocks = (int64_t(n) + limb_loops::kBlock - 1) / limb_loops::kBlock;
  std::vector<double> above(static_cast<size_t>(blocks), 0.0);
  for (int64_t k = 0; k + 1 < blocks; k++) above[size_t(k)] = remainderOf(x[(k + 1) * limb_loops::kBlock]);
  limb_loops::Run(n, 0, [&](int64_t first, int64_t last) {
    const double top = above[size_t(first / limb_loops::kBlock)];
    for (int64_t i = first; i < last; i++) {
      // Limb i + 1 is still unwritten when limb i is formed, but the
      // block's top limb takes the remainder read before the blocks ran.
      const double rem = i + 1 == last ? top : remainderOf(x[i + 1]);
      out[i] = i > 0 ? std::floor((rem * BigIntBase + x[i]) * inv)
                     : std::floor((rem * BigIntBase + x[0]) * inv + 0.1);
    }
  });
}
}  // namespace

void NewBigInt(BigInt& x, int32_t n) {
  void* block = nullptr;
  double* digits = nullptr;
  // 8n + 8 bytes: the n usable limbs plus the element above them, which the
  // operations may write when a carry leaves the top.
  AllocDoubles(n, &block, &digits);
  x._Alloc = n;
  x._Offset = 0;
  x._Digits = digits;
  x._Block = block;
  x._Digits[n] = 0.0;
}

int32_t TrimBigInt(BigInt& x) {
  double* d = x._Digits;
  // The run of zeros at the top (-0.0 compares equal too), down to limb 0.
  int32_t i = x._N <= 0 ? x._N - 1 : std::max(int32_t(limb_loops::RunEnd(d, x._N, 0.0)) - 1, 0);
  if (i > 0 && d[i] == -1.0) {
    // -1 followed by a run of 999999999999 is the single -1 at the run's bottom.
    const int32_t j = int32_t(limb_loops::RunEnd(d, i, BigIntTopLimb)) - 1;
    d[j + 1] = -1.0;
    i = j + 1;
  }
  x._N = i + 1;
  return x._N;
}

void UpdateBigInt(BigInt& x) {
  double* d = x._Digits;
  const int32_t n = x._N;
  const double carry = carry_pass::NormaliseLimbs(d, n, BigIntBase, InvBase);
  if (carry == 0.0) {
    TrimBigInt(x);
    return;
  }
  if (carry == -1.0 && d[n - 1] == BigIntTopLimb) {
    d[n - 1] = -1.0;
    TrimBigInt(x);
    return;
  }
  if (x._Alloc >= n + 1) {
    d[n] = carry;
    x._N = n + 1;
    TrimBigInt(x);
    return;
  }
  if (carry == -1.0) {
    // No room for a -1 limb: fold the borrow into the top limb instead.
    d[n - 1] -= BigIntBase;
    TrimBigInt(x);
    return;
  }
  FatalError("ERROR in UpdateBigInt, allocation of a is too small");
}

void AddBigInt(const BigInt& a, const BigInt& b, BigInt& r) {
  // Everything about the operands is read before r is touched: r may be either.
  const bool bLonger = b._N + b._Offset >= a._N + a._Offset;
  const BigInt& L = bLonger ? b : a;
  const BigInt& S = bLonger ? a : b;
  const int32_t offset = a._Offset > b._Offset ? a._Offset : b._Offset;
  // The operand with the lower offset drops its limbs below the common one:
  // the sum is truncated, never extended downward.
  const double* l = L._Digits + (offset - L._Offset);
  const double* s = S._Digits + (offset - S._Offset);
  const int32_t nL = L._N - (offset - L._Offset);
  const int32_t nS = S._N - (offset - S._Offset);
  double* out = r._Digits;

  // Limb sums first (each read before its place is written: r may be either
  // operand, its limbs read from the same place or above), then one carry
  // normalisation instead of a running carry that mispredicts at half the
  // limbs; the limbs and the carry out are those of the running carry.
  const int64_t shift = limb_loops::CombineShifts(limb_loops::ReadShift(out, nL, l, nL),
                                                  limb_loops::ReadShift(out, nL, s, nS));
  limb_loops::Run(nL, shift, [&](int64_t first, int64_t last) {
    int64_t i = first;
    for (; i < std::min<int64_t>(last, nS); i++) out[i] = s[i] + l[i];
    for (; i < last; i++) out[i] = l[i];
  });
  const double carry = carry_pass::NormaliseLimbs(out, nL, BigIntBase, InvBase);
  r._Offset = offset;
  if (carry != 0.0) {
    if (r._Alloc < nL + 1) FatalError("Allocation problem in AddBigInt\n");
    out[nL] = carry;
    r._N = nL + 1;
  } else {
    r._N = nL;
  }
  TrimBigInt(r);
}

void SubstractBigInt(const BigInt& a, const BigInt& b, BigInt& r) {
  if (r._Alloc < a._N || r._Alloc < b._N) FatalError("Allocation Problem in SubstractBigInt\n");
  const int32_t offset = a._Offset > b._Offset ? a._Offset : b._Offset;
  const double* x = a._Digits + (offset - a._Offset);
  const double* y = b._Digits + (offset - b._Offset);
  const int32_t na = a._N - (offset - a._Offset);
  const int32_t nb = b._N - (offset - b._Offset);
  const int32_t common = na < nb ? na : nb;
  double* out = r._Digits;

  // Limb differences, then one carry normalisation, as in the addition. The
  // carry out is that of a running borrow: -1 for a negative difference, -2
  // where a borrow into the top -1 of a negative a meets a limb
  // 999999999999 of b (the number still ends in a negative top limb).
  const int32_t n = na > nb ? na : nb;
  const int64_t shift = limb_loops::CombineShifts(limb_loops::ReadShift(out, n, x, na),
                                                  limb_loops::ReadShift(out, n, y, nb));
  limb_loops::Run(n, shift, [&](int64_t first, int64_t last) {
    int64_t i = first;
    for (; i < std::min<int64_t>(last, common); i++) out[i] = x[i] - y[i];
    for (; i < std::min<int64_t>(last, na); i++) out[i] = x[i];
    for (; i < last; i++) out[i] = -y[i];
  });
  const double carry = carry_pass::NormaliseLimbs(out, n, BigIntBase, InvBase);

  r._Offset = offset;
  r._N = na > nb ? na : nb;
  if (carry != 0.0) {
    // A negative difference ends in a top limb -1.
    out[r._N] = carry;
    r._N++;
  }
  TrimBigInt(r);
}

void ShortMulBigInt(const BigInt& a, int32_t m, BigInt& r) {
  if (r._Alloc < a._N) FatalError("ERROR in ShortMulBigInt\n");
  // Up to 3000 a limb times m plus a carry stays below 2^53.
  if (m > 3000) std::printf("WARNING in ShortMulBigInt, m=%ld is too big\n", long(m));
  const int32_t n = a._N;
  const double f = double(m);
  const double* x = a._Digits;
  double* out = r._Digits;
  limb_loops::Run(n, limb_loops::ReadShift(out, n, x, n), [&](int64_t first, int64_t last) {
    for (int64_t i = first; i < last; i++) out[i] = f * x[i];
  });
  r._N = n;
  r._Offset = a._Offset;
  UpdateBigInt(r);
}

void ShortDivBigInt(const BigInt& a, int32_t m, BigInt& r) {
  if (r._Alloc < a._N) FatalError("ERROR in ShortDivBigInt, allocation of r is too small\n");
  // Up to 1000 a remainder times the base plus a limb stays below 2^53.
  if (m > 1000) std::printf("WARNING in ShortDivBigInt, m=%ld is too big\n", long(m));
  const int32_t n = a._N;
  const double* x = a._Digits;
  double* out = r._Digits;
  const double md = double(m);
  const double inv = 1.0 / md;
  r._N = n;  // the offset is left alone: in place it is already right
  if (ExactShortDivisor(m) && n >= limb_loops::kParallelLimbs && limb_loops::ReadShift(out, n, x, n) == 0) {
    ShortDivByPowerOfTwo(x, n, md, out);
    TrimBigInt(r);
    return;
  }
  double rem = 0.0;
  for (int32_t i = n - 1; i >= 1; i--) {
    double c = rem * BigIntBase + x[i];
    double q = std::floor(c * inv);
    out[i] = q;
    // The floor may miss by one; the remainder then lies just outside [0, m)
    // and the next limb absorbs it, so the quotient stays exact.
    rem = c - md * q;
  }
  // 0.1 absorbs the rounding of inv when the last step divides exactly.
  out[0] = std::floor((rem * BigIntBase + x[0]) * inv + 0.1);
  TrimBigInt(r);
}
