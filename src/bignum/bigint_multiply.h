// Products of BigInt values through the FFT convolution: piece products for
// long factors, truncated products and squares, the three-product merge of
// the series, and the reuse of a cached forward transform. Every product
// works in the workspace it is handed (its buffers, transform cache and
// multiplication scratch): two products on two workspaces may run at once.
// Owns: nothing.
#pragma once
#include <cstdint>

#include "bignum/bigint.h"
#include "bignum/residue_check.h"
#include "fft/fft.h"

// reuseFirst: the first factor is the same unchanged number (same limb
// array) as the first factor of the workspace's previous product, whose
// transform buffer A still holds; the transform is then skipped when the
// cached length matches. Every product but TwoMulBigInt records its own.

// MulBigInt, TopMulBigInt and TopSquareBigInt check every product by
// residues modulo 2^61 - 1 (bignum/residue_check.h): one that keeps all its
// limbs by the product of the factors' residues, a truncated one by the
// residue of the windowed sum its pieces deposit (PieceProductResidue). A
// product that fails is made once more in a smaller shape (slices of half
// the length) when its factors are still there, and a second failure is
// fatal. TwoMulBigInt (the series merges, in place) is covered by the check
// of the series step it builds; PieceMulBigInt, called alone, is not
// checked. The workspace's ProductFault, when set, receives every result of
// the checked products and of TwoMulBigInt before any check.

// r = a b, exact (limbs carried to [0, 10^12)). r may be a or b; r needs
// a._N + b._N limbs, or fewer: then the top r._Alloc limbs are kept (as
// PieceMulBigInt with limit 0). Factors longer than w.N / 3 go by pieces.
// Returns the residue of r's limbs that its check found, as TopMulBigInt.
// `pieces` keeps the residues of b's pieces for a further product of the
// same unchanged b by another factor of the same length class (formed
// once, bignum/residue_check.h).
uint64_t MulBigInt(FFTWorkspace& w, BigInt& a, BigInt& b, BigInt& r, bool reuseFirst = false,
                   PieceResidues* pieces = nullptr);
// Piece product, a._N <= w.N / 3. limit 0: r = the top min(na + nb,
// r._Alloc) limbs of a b, carried; r may be a or b. limit > 0: adds the
// products' limbs below limb `limit` into r uncarried (the caller carries).
void PieceMulBigInt(FFTWorkspace& w, BigInt& a, BigInt& b, BigInt& r, int32_t limit, bool reuseFirst = false);
// r = the top min(na + nb, r._Alloc) limbs of a b (the limbs below are
// dropped, so the lowest kept limbs may be short by a few units). r must not
// be a or b; a may be b. Returns the residue of r's limbs (limb 0 the
// unit) that its check found, for a caller that checks what it does next.
uint64_t TopMulBigInt(FFTWorkspace& w, BigInt& a, BigInt& b, BigInt& r, bool reuseFirst = false);
// r = the top min(2 na, r._Alloc) limbs of a^2, as TopMulBigInt; r must not
// be a. a's limbs are doubled and halved in place (exact), so a is read-write.
uint64_t TopSquareBigInt(FFTWorkspace& w, BigInt& a, BigInt& r);
// The same two products for the check of a stage, whose caller compares the
// result with an identity of its own: a wrong product already turns that
// comparison, so these form no residue (the caller makes a product that
// fails the comparison once more through the checked one above, to tell a
// fault of the product from one of the stage). The workspace's ProductFault
// receives their results as those of the checked ones.
void TopMulBigIntForCheck(FFTWorkspace& w, BigInt& a, BigInt& b, BigInt& r, bool reuseFirst = false);
void TopSquareBigIntForCheck(FFTWorkspace& w, BigInt& a, BigInt& r);
// out1 = A1 A2 + B1 B2, out2 = A1 C, out3 = B1 D when D is given (D, out3 may
// be null); all exact and carried. out1 may be A2, out2 may be C, out3 may be
// B1; every factor at most w.N / 6 limbs (fatal otherwise). The products
// of out2 and of out1, out3 may run at once: C must not share limbs with
// out1 or out3, nor D with out2.
void TwoMulBigInt(FFTWorkspace& w, BigInt& A1, BigInt& B1, BigInt& A2, BigInt& B2, BigInt& C, BigInt* D,
                  BigInt& out1, BigInt& out2, BigInt* out3);
