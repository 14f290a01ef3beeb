// Newton iterations on BigInt: reciprocal, quotient and the inverse square
// root of a small integer, all with truncated products.
#pragma once
#include <cstdint>

#include "bignum/bigint.h"

int32_t InvBigInt(BigInt& a, BigInt& y, BigInt& s);
void DivBigInt(BigInt& q, BigInt& d, BigInt& r, BigInt& w, BigInt& y);
void ShortSqrtInvBigInt(int32_t K, BigInt& y, BigInt& s);
