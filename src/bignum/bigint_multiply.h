// Products of BigInt values through the FFT convolution: piece products for
// long factors, truncated products and squares, the three-product merge of
// the series, and the reuse of a cached forward transform.
// Owns: MulScratch (the piece scratch of floor(N/3) limbs).
#pragma once
#include <cstdint>

#include "bignum/bigint.h"

extern BigInt MulScratch;
// Called, when set, with the result of every product of this file (the
// first output of TwoMulBigInt), before any check: lets a test put a fault
// into it. Null in a run.
extern void (*ProductFault)(BigInt& r);

// MulBigInt, TopMulBigInt and TopSquareBigInt check every product whose
// result keeps all its limbs (nothing truncated) by residues modulo
// 2^61 - 1 (bignum/residue_check.h): a product that fails is made once
// more as a piece product when its factors are still there, and a second
// failure is fatal. Truncated products cannot be checked so (the dropped
// limbs are never formed); the checks of the series steps and of the
// stages cover them. TwoMulBigInt (the series merges, in place) is covered
// by the check of the series step it builds.
void MulBigInt(BigInt& a, BigInt& b, BigInt& r);
void PieceMulBigInt(BigInt& a, BigInt& b, BigInt& r, int32_t limit);
void TopMulBigInt(BigInt& a, BigInt& b, BigInt& r);
void TopSquareBigInt(BigInt& a, BigInt& r);
// out1 = A1 A2 + B1 B2, out2 = A1 C, out3 = B1 D when D is given (D, out3 may be null).
void TwoMulBigInt(BigInt& A1, BigInt& B1, BigInt& A2, BigInt& B2, BigInt& C, BigInt* D,
                  BigInt& out1, BigInt& out2, BigInt* out3);
