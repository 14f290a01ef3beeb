// Newton iterations on disk numbers: the inverse square root of a small
// integer, the reciprocal of a DiskInt and the quotient of two DiskInt
// values, each showing its progress as a percentage rewritten in place.
// The precision of a result is set by its capacity (_Alloc). Each works in
// the disk workspace it is handed (W is lent to the linear operations).
#pragma once
#include <cstdint>

#include "bignum/bigint.h"
#include "disk/disk_workspace.h"
#include "disk/diskint.h"

// What the last Newton step of an inverse square root proves of y, as
// InvSqrtStepCheck (bignum/bigint_newton.h) in memory: Held when that step,
// made over by residues, shows x y^2 = 1 to all but the last
// InvSqrtCheckSlack limbs; Residue (with y's offset), N and Offset are the
// y it left, which the caller compares with the y it holds. A test's
// SquareFault, when set, is called with each square of y made over by
// residues, just after it is made.
struct DiskInvSqrtProof {
  bool Held = false;
  uint64_t Residue = 0;
  int32_t N = 0, Offset = 0;
  void (*SquareFault)(DiskInt& square) = nullptr;
};
// y = 1/sqrt(x) as a fraction (y._Offset = -y._N), to at least y._Alloc - 5
// limbs; t is scratch of at least twice y's capacity, used above its top too.
// proof, when set (and the checks built in), receives what the last step proves.
void ShortSqrtInvDiskInt(DiskWorkspace& dw, int32_t x, DiskInt& y, DiskInt& t, DiskInvSqrtProof* proof = nullptr);
// y = 1/X where X is the integer of x's limbs (x._Offset is ignored and kept);
// y._Offset ends at 1 - y._N - x._N. t as for the square root.
void InvDiskInt(DiskWorkspace& dw, DiskInt& x, DiskInt& y, DiskInt& t);
// What the division's own steps prove of its quotient (see DivDiskInt):
// Held when every step was made over by residues and matched, Quotient the
// residue (with its offset) that the quotient's limbs on disk must then
// have. Known, set by the caller, says that Dividend and Divisor are the
// residues of the two numbers' limbs (limb 0 as unit) where they were last
// checked: the division must then read them so. A test's StepFault, when
// set, is called after each pass with the dividend's and the divisor's
// numbers as they are then.
struct DiskDivisionProof {
  bool Held = false;
  uint64_t Quotient = 0;
  bool Known = false;
  uint64_t Dividend = 0, Divisor = 0;
  void (*StepFault)(int32_t pass, DiskInt& A, DiskInt& D) = nullptr;
};
// A = A / D, to A's capacity. D is consumed, or left as it was when work
// is set: work's files then hold what the division makes of D (D's limbs
// of capacity). T is scratch; Q and I are in-memory scratch of at least
// floor(L / 3) limbs. proof, when set (and the checks built in), receives
// what the steps prove.
void DivDiskInt(DiskWorkspace& dw, DiskInt& A, DiskInt& D, DiskInt& T, BigInt& Q, BigInt& I,
                DiskInt* work = nullptr, DiskDivisionProof* proof = nullptr);
// The check of an inverse square root y of K on disk, as InvSqrtCheckLimbs
// (bignum/bigint_newton.h): t (scratch as for ShortSqrtInvDiskInt) receives
// y^2; returns how many limbs of K y^2 at its bottom break the pattern of 1.
int32_t InvSqrtCheckLimbsOnDisk(DiskWorkspace& dw, int32_t K, DiskInt& y, DiskInt& t);
