// Newton iterations on BigInt: reciprocal, quotient and the inverse square
// root of a small integer, all with truncated products in the workspace
// they are handed.
// Owns: nothing.
#pragma once
#include <cstdint>

#include "bignum/bigint.h"
#include "bignum/error_bound.h"
#include "fft/fft.h"

// y = 1 / a to y._Alloc limbs, truncated (the last limb may be off by a few
// units); y and s must not be a. s is scratch whose _Alloc bounds the
// truncated products (callers give about twice y's). Returns y's offset.
int32_t InvBigInt(FFTWorkspace& ws, BigInt& a, BigInt& y, BigInt& s);
// What the check of a quotient q ~ A / B keeps of the division that made
// it. Given: the residues of A's and B's limbs (limb 0 the unit) when the
// check took them, and a test's hook for faults inside the division (null
// in a run). Found: whether every step, made over again by residues, was
// what the division means to do, so that |A - q B| is below Error; and the
// residue of the value of the q it left (its limbs at their weights), its
// length and offset.
struct DivisionStepCheck {
  uint64_t DividendResidue = 0;
  uint64_t DivisorResidue = 0;
  void (*Fault)(const char* place, double* limbs, int32_t n) = nullptr;
  bool Verified = false;
  LimbBound Error;
  uint64_t Residue = 0;
  int32_t N = 0;
  int32_t Offset = 0;
};
// q = q / d, truncated to q's limbs; d is destroyed (left holding the
// small remaining error). r and y are scratch records, w a header only (it
// views d's limbs); none may alias another. Records of q, d and r of one
// capacity may trade their limbs (and blocks) on the way: each name then
// holds its number in another's block. With `check` (and its given
// residues), the steps are made over by residues into it.
void DivBigInt(FFTWorkspace& ws, BigInt& q, BigInt& d, BigInt& r, BigInt& w, BigInt& y,
               DivisionStepCheck* check = nullptr);
// What the check of an inverse square root keeps of the Newton step that
// made it: whether that last step, made over again by residues, gave y
// with K y^2 = 1 to all but the last InvSqrtCheckSlack limbs (its error
// bound), and the residue, length and offset of the y it left.
struct InvSqrtStepCheck {
  bool Verified = false;
  uint64_t Residue = 0;
  int32_t N = 0;
  int32_t Offset = 0;
};
// y = 1 / sqrt(K) to y._Alloc limbs, truncated; K must factor into two
// numbers of at most 1000 (fatal otherwise). s is scratch, as for InvBigInt.
// With `check`, the last step is made over by residues into it.
void ShortSqrtInvBigInt(FFTWorkspace& ws, int32_t K, BigInt& y, BigInt& s, InvSqrtStepCheck* check = nullptr);
// K = x m, both at most 1000 when K has such factors (m the cofactor of
// K's largest divisor below sqrt K), for two short multiplications.
void SplitShortFactor(int32_t K, int32_t& x, int32_t& m);

// The check of an inverse square root y of K: s = K y^2 (s is scratch of at
// least y's capacity) must read 1.000...0 or 0.999...9 down to its last few
// limbs. Returns how many limbs from the bottom of s break that pattern
// (s._N when s is nowhere near 1). With the check of the step that made y,
// verified and with y unchanged since (its residue), 0 without the square.
int32_t InvSqrtCheckLimbs(FFTWorkspace& ws, int32_t K, BigInt& y, BigInt& s,
                          const InvSqrtStepCheck* step = nullptr);
// The same count for any number s near 1.
int32_t LimbsOffOne(const BigInt& s);
// The check passes when at most this many limbs at the bottom of s differ:
// the Newton iteration leaves y within a few units of its last limb, and
// the truncated square and the short products add a unit or two there.
constexpr int32_t InvSqrtCheckSlack = 4;
