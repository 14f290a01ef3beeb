// Residues of numbers modulo the prime M61 = 2^61 - 1, for the checks of
// products and of the series: a residue is formed from the limbs in one pass
// (exact 64/128-bit integer arithmetic, never floating point), and the
// residue of an exact product is the product of the factors' residues, so
// a wrong limb anywhere in a product changes the comparison (a fault goes
// unnoticed with probability about 2^-61).
//
// A number of limbs l_i with offset o stands for sum l_i B^(i + o); B = 10^12
// for BigInt (offsets may be negative: B is invertible modulo the prime),
// 10^6 for SmallInt.
#pragma once
#include <cstdint>
#include <vector>

#include "bignum/bigint.h"
#include "bignum/smallint.h"

constexpr uint64_t ResiduePrime = (uint64_t(1) << 61) - 1;

constexpr uint64_t AddResidue(uint64_t a, uint64_t b) {
  uint64_t s = a + b;  // both below 2^61: no overflow
  return s >= ResiduePrime ? s - ResiduePrime : s;
}
constexpr uint64_t SubResidue(uint64_t a, uint64_t b) { return a >= b ? a - b : a + ResiduePrime - b; }
constexpr uint64_t MulResidue(uint64_t a, uint64_t b) {
  const unsigned __int128 p = (unsigned __int128)a * b;
  uint64_t s = (uint64_t(p) & ResiduePrime) + uint64_t(p >> 61);
  return s >= ResiduePrime ? s - ResiduePrime : s;
}
// The residue of a limb: an integer held exactly in a double, of either sign.
// A value that is no such integer (a damaged limb: a fraction, beyond 2^63,
// not a number) gives the residue of its bit pattern, so that it changes the
// residue as any other wrong value does, and no conversion overflows.
inline uint64_t ResidueOfLimb(double limb) {
  // |limb| below 2^61 (the double 2^61 is exact): a value in range needs no
  // division, a negative one only the prime added.
  if (limb > -2305843009213693952.0 && limb < 2305843009213693952.0) {
    const int64_t v = int64_t(limb);
    if (double(v) == limb) return v >= 0 ? uint64_t(v) : uint64_t(v + int64_t(ResiduePrime));
  }
  uint64_t bits;
  __builtin_memcpy(&bits, &limb, sizeof bits);
  return bits % ResiduePrime;
}
uint64_t PowResidue(uint64_t base, int64_t exponent);  // a negative exponent inverts

// Horner's rule over n limbs of the given base from the top one down, onto
// a starting value (the residue of the limbs above them, for a number read
// in pieces from its top).
uint64_t ResidueOfLimbs(const double* limbs, int64_t n, uint64_t base, uint64_t above = 0);
// The same on the calling thread alone, for a caller that is one task of a
// team already.
uint64_t ResidueOfLimbsOnThisThread(const double* limbs, int64_t n, uint64_t base, uint64_t above = 0);

uint64_t ResidueOfBigInt(const BigInt& x);
uint64_t ResidueOfSmallInt(const SmallInt& x);
// The residue of 10^(12 offset): what a number's limb residue is scaled by.
uint64_t ResidueOfBigIntScale(int32_t offset);
// The residue of the value of limbs whose residue is `limbs` and whose
// lowest limb has weight 10^(12 offset).
inline uint64_t ResidueAtWeight(uint64_t limbs, int32_t offset) { return MulResidue(limbs, ResidueOfBigIntScale(offset)); }
// The residue of the value of x's limbs at or above weight B^from, given
// that of x's whole value (ResidueOfBigInt): the limbs on the shorter side
// of the cut are read, those below it when they are the fewer.
uint64_t ResidueAboveWeight(const BigInt& x, int32_t from, uint64_t whole);

// The checks of truncated products. A product that keeps only its top limbs
// deposits, of the convolution of the four-digit pieces of its factors,
// only the outputs at or above the bottom of its result: the dropped limbs
// are never formed, so the residue of the kept limbs is not the product of
// the factors' residues. It is, exactly, the residue of that windowed sum,
// which these form from the factors' limbs in linear time (the pieces of
// each factor as the transforms split it, fft/fft_convolution.h): a wrong
// output anywhere in the kept window changes it.

// sum of conv_t 10^(4 t) over t >= 3 K, where conv is the convolution of
// the pieces of a (na limbs) and of b (nb limbs), each split as an array of
// its own; resA, resB are the residues of their limbs. K = 0 gives resA resB.
uint64_t WindowedProductResidue(const double* a, int32_t na, uint64_t resA, const double* b, int32_t nb,
                                uint64_t resB, int32_t K);
// The residue, with limb 0 of the result as unit, of what a piece product
// deposits (PieceMulBigInt, bignum/bigint_multiply.h): a by the pieces of
// P limbs of b from its top down, the first one landing with its top at
// limb f0 of the result, each further one len limbs lower, while any of it
// reaches limb 0 (the pieces below are never made).
// The residues of b's pieces (from its top down) may be kept in `kept` for
// further products of other factors by the same b and P (the slices of a
// truncated product): they are formed once.
struct PieceResidues {
  int32_t P = 0;
  std::vector<uint64_t> Residues;
};
uint64_t PieceProductResidue(const double* a, int32_t na, const double* b, int32_t nb, int32_t f0, int32_t P,
                             PieceResidues* kept = nullptr);
