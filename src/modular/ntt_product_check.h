// The residue check of an NTT product of disk numbers (modular/ntt_multiply.h).
// The CRT forms the coefficients of the product from coefficient `skip` up
// (those below would only reach limbs that are dropped), and every limb it
// forms, kept or dropped, goes through its residue modulo ResiduePrime
// (bignum/residue_check.h). That residue must be, exactly, the residue of
// the pairs of elements (a_i of A, b_k of B, g digits each, x = 10^g) with
// i + k >= skip:
//   E = res(A) res(B) - sum over k < skip of b_k x^k PA(skip - k),
// PA(t) being the residue of A's lowest t g digits. The conversions of the
// factors read their digits anyway: A's prefixes PA(t), one for every t,
// go to the file R000 as A is read, and B's elements meet them, read back
// from the top down, as B is read. Linear in the factors' digits, a few
// products modulo the prime per element; a wrong coefficient of the
// transforms or a wrong limb of the CRT changes the comparison.
// Works in the disk workspace's block (its DiskBlockLimbs doubles are free
// during an NTT product). Owns: nothing.
#pragma once
#include <cstdint>
#include <limits>

#include "disk/disk_workspace.h"
#include "modular/residues.h"

// The file of a first factor's prefixes (kept with its residue files).
constexpr const char* PrefixFileName = "R000";

// Residues of the lowest t g digits of a number for t = 0, 1, ..., walked
// along its limbs from limb 0 up.
struct DigitPrefixWalk {
  int32_t G = 0;          // digits per element
  uint64_t Below = 0;     // residue of the limbs passed
  uint64_t Scale = 1;     // 10^(12 Limb)
  int64_t Limb = 0;       // limbs passed
  int64_t Next = 0;       // the next prefix, in elements
  uint64_t Last = 0;      // the last prefix given
  int64_t Until = std::numeric_limits<int64_t>::max();  // prefixes wanted up to this one; above it only the whole
};

class NTTProductCheck {
 public:
  // skip: the lowest coefficient formed; g: digits per element.
  NTTProductCheck(DiskWorkspace& dw, int32_t g, int64_t skip);
  // The sink of A's conversion; with keepFile its prefixes go to R000 (needed
  // when skip > 0, or when A's residues are kept for a later product, which
  // wants every one of them: `every`).
  LimbChunkSink FirstFactor(bool keepFile, bool every);
  void FinishFirstFactor();
  // A's residues kept from an earlier product: its residue and the count
  // of prefixes in R000 (fatal when the file was not written).
  void KeptFirstFactor(uint64_t residue, int64_t elements);
  LimbChunkSink SecondFactor();
  void FinishSecondFactor();
  uint64_t FirstResidue() const { return residueA_; }
  uint64_t SecondResidue() const { return residueB_; }
  int64_t FirstElements() const { return elementsA_; }
  bool PrefixesWritten() const { return written_; }
  // What the CRT's limbs must have (CRTDiskModulos' `formed`): with C's limb
  // 0 as unit, excess limbs of the product below it; negated, minus that,
  // less the borrow of the coefficients never formed at limb s0.
  uint64_t Expected(int64_t excess, bool negate, int64_t s0) const;

 private:
  double PrefixOfA(int64_t t);
  void TakeSecond(int64_t t, uint64_t prefix);
  DiskWorkspace& dw_;
  int32_t g_;
  int64_t skip_;
  DigitPrefixWalk walk_;
  bool written_ = false, keepFile_ = false;
  int64_t staged_ = 0, filed_ = 0;
  uint64_t residueA_ = 0, residueB_ = 0, windowSum_ = 0, previousB_ = 0;
  int64_t elementsA_ = 0;
  int64_t windowFirst_ = 0, windowEnd_ = 0;  // prefixes of A held in the block
};
