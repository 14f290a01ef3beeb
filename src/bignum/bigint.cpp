#include "bignum/bigint.h"

#include <cmath>
#include <cstdio>

#include "bignum/carry_pass.h"
#include "runtime/runtime.h"

namespace {
constexpr double InvBase = 1e-12;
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
  int32_t i = x._N - 1;
  while (i > 0 && d[i] == 0.0) i--;  // -0.0 compares equal too
  if (i > 0 && d[i] == -1.0) {
    // -1 followed by a run of 999999999999 is the single -1 at the run's bottom.
    int32_t j = i - 1;
    while (j >= 0 && d[j] == BigIntTopLimb) j--;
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
  int32_t i = 0;
  for (; i < nS; i++) out[i] = s[i] + l[i];
  for (; i < nL; i++) out[i] = l[i];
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
  int32_t i = 0;
  for (; i < common; i++) out[i] = x[i] - y[i];
  for (; i < na; i++) out[i] = x[i];
  for (; i < nb; i++) out[i] = -y[i];
  const double carry = carry_pass::NormaliseLimbs(out, na > nb ? na : nb, BigIntBase, InvBase);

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
  for (int32_t i = 0; i < n; i++) out[i] = f * x[i];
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
