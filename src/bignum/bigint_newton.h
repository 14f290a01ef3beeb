// Newton iterations on BigInt: reciprocal, quotient and the inverse square
// root of a small integer, all with truncated products.
#pragma once
#include <cstdint>

#include "bignum/bigint.h"

int32_t InvBigInt(BigInt& a, BigInt& y, BigInt& s);
void DivBigInt(BigInt& q, BigInt& d, BigInt& r, BigInt& w, BigInt& y);
void ShortSqrtInvBigInt(int32_t K, BigInt& y, BigInt& s);
// K = x m, both at most 1000 when K has such factors (m the cofactor of
// K's largest divisor below sqrt K), for two short multiplications.
void SplitShortFactor(int32_t K, int32_t& x, int32_t& m);

// The check of an inverse square root y of K: s = K y^2 (s is scratch of at
// least y's capacity) must read 1.000...0 or 0.999...9 down to its last few
// limbs. Returns how many limbs from the bottom of s break that pattern
// (s._N when s is nowhere near 1).
int32_t InvSqrtCheckLimbs(int32_t K, BigInt& y, BigInt& s);
// The same count for any number s near 1.
int32_t LimbsOffOne(const BigInt& s);
// The check passes when at most this many limbs at the bottom of s differ:
// the Newton iteration leaves y within a few units of its last limb, and
// the truncated square and the short products add a unit or two there.
constexpr int32_t InvSqrtCheckSlack = 4;
