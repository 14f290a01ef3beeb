// Products of BigInt values through the FFT convolution: piece products for
// long factors, truncated products and squares, the three-product merge of
// the series, and the reuse of a cached forward transform.
// Owns: MulScratch (the piece scratch of floor(N/3) limbs).
#pragma once
#include <cstdint>

#include "bignum/bigint.h"

extern BigInt MulScratch;

void MulBigInt(BigInt& a, BigInt& b, BigInt& r);
void PieceMulBigInt(BigInt& a, BigInt& b, BigInt& r, int32_t limit);
void TopMulBigInt(BigInt& a, BigInt& b, BigInt& r);
void TopSquareBigInt(BigInt& a, BigInt& r);
// out1 = A1 A2 + B1 B2, out2 = A1 C, out3 = B1 D when D is given (D, out3 may be null).
void TwoMulBigInt(BigInt& A1, BigInt& B1, BigInt& A2, BigInt& B2, BigInt& C, BigInt* D,
                  BigInt& out1, BigInt& out2, BigInt* out3);
