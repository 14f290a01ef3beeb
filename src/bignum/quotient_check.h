// The check of a quotient q ~ A / B by one truncated product: q B must give
// A back to within the error of q and of the product, a few units of the
// product's last limb. A itself is gone once q is formed in its place, so
// the check keeps only the residues of A's limbs from each of its lowest
// limbs up; q B and A then agree above a weight a little over that error
// when their limbs above it differ by at most one unit, which the residues
// tell (a wrong limb anywhere passes with probability about 2^-60). The
// division can spare the product: its steps, made over by residues, bound
// |A - q B| themselves (DivisionStepCheck).
// Owns: nothing; the copy of the divisor, which the division consumes, is
// kept in limbs the caller lends.
#pragma once
#include <cstdint>

#include "bignum/bigint.h"
#include "bignum/bigint_newton.h"
#include "fft/fft.h"

// Residues kept of A's limbs from limb j up, j = 0 .. QuotientKeptLimbs - 1.
constexpr int32_t QuotientKeptLimbs = 32;

struct QuotientCheck {
  BigInt Divisor;  // the copy, in the lent limbs (no block of its own)
  int32_t DividendOffset = 0;
  uint64_t DividendAbove[QuotientKeptLimbs] = {};
  // The division's own proof (DivBigInt): when it holds for the q that is
  // checked, the product q B is not made.
  DivisionStepCheck Step;
};
// The storage of the copy: `capacity` limbs (and the one above them) that
// the division neither reads nor writes and that the caller leaves alone
// until the check is done, such as those of a number not needed then.
void LendQuotientCheckRoom(QuotientCheck& c, double* limbs, int32_t capacity);
// Takes what the check needs of A and B (both carried, positive) before
// the division.
void StartQuotientCheck(QuotientCheck& c, const BigInt& A, const BigInt& B);
// The same for a caller that knows the residues of A's and B's limbs
// (limb 0 the unit) from the checks that made them: only A's lowest limbs
// are read.
void StartQuotientCheck(QuotientCheck& c, const BigInt& A, const BigInt& B, uint64_t aLimbs, uint64_t bLimbs);
// Whether q B gives A back; `product` is scratch of at least q's limbs.
// A division that proved its bound on |A - q B|, below the weight from
// which the product would be compared, and left the q checked is not
// made over.
bool FinishQuotientCheck(QuotientCheck& c, FFTWorkspace& w, BigInt& q, BigInt& product);
// The residues of A's limbs from limb j up, j = 0 .. QuotientKeptLimbs - 1
// (0 past A's limbs), from its lowest `count` limbs and the residue of the
// limbs above them, for numbers held elsewhere.
void ResiduesFromLowLimbs(const double* low, int32_t count, uint64_t above, uint64_t* out);
// The comparison itself, for numbers held elsewhere: the residues of A and
// of q B above the same weight, each read as a whole number there.
bool QuotientTopsAgree(uint64_t dividendTop, uint64_t productTop);
// The limb of q B (offset productOffset) from which the comparison reads it,
// and that of A (offset dividendOffset): -1 for A when A lacks the limbs.
void QuotientCheckWeights(int32_t productOffset, int32_t dividendOffset, int32_t& productFrom,
                          int32_t& dividendFrom);
