/*
 * Checks a disk quotient through modular residues instead of comparing limbs. The start functions
 * read the dividend's lowest limbs and store residues of its upper parts before the division; the
 * finish function multiplies quotient by divisor and compares one matching residue from each side.
 */
#include "disk/disk_quotient_check.h"

#include <algorithm>

#include "bignum/residue_check.h"
#include "disk/disk_file.h"
#include "disk/disk_multiply.h"
#include "disk/disk_residue.h"
#include "runtime/check_build.h"

void StartDiskQuotientCheck(DiskQuotientCheck& c, const DiskInt& A, DiskWorkArea area) {
  c.DividendOffset = A._Offset;
  const int32_t low = std::min(A._N, QuotientKeptLimbs);
  double limbs[QuotientKeptLimbs];
  ReadDiskInt(A, limbs, low, 0);
  ResiduesFromLowLimbs(limbs, low, ResidueOfDiskIntLimbs(A, low, A._N - low, area), c.DividendAbove);
}

void StartDiskQuotientCheck(DiskQuotientCheck& c, const DiskInt& A, uint64_t limbsResidue) {
  c.DividendOffset = A._Offset;
  const int32_t low = std::min(A._N, QuotientKeptLimbs);
  double limbs[QuotientKeptLimbs];
  ReadDiskInt(A, limbs, low, 0);
  // The limbs above the lowest: all of them less those, over their weight.
  const uint64_t above = MulResidue(SubResidue(limbsResidue, ResidueOfLimbs(limbs, low, 1000000000000u)),
                                    ResidueOfBigIntScale(-low));
  ResiduesFromLowLimbs(limbs, low, above, c.DividendAbove);
}

bool FinishDiskQuotientCheck(const DiskQuotientCheck& c, DiskWorkspace& dw, DiskInt& q, DiskInt& divisor,
                             DiskInt& product) {
  if (!ChecksBuiltIn) return true;
  const int32_t alloc = product._Alloc;
  // The lowered capacity holds for this one product; the caller's value is put back before any
  // return below.
  product._Alloc = q._N;
  uint64_t all = 0;
  MulDiskInt(dw, q, divisor, product, {}, nullptr, &all);
  product._Alloc = alloc;
  int32_t productFrom, dividendFrom;
  QuotientCheckWeights(product._Offset, c.DividendOffset, productFrom, dividendFrom);
  // DividendAbove has entries only for the lowest QuotientKeptLimbs positions, and the product
  // must have a limb at or above productFrom; otherwise there is nothing to compare and the check
  // fails.
  if (dividendFrom >= QuotientKeptLimbs || productFrom >= product._N) return false;
  // The limbs from productFrom up: all of them less the few below, read
  // back, over their weight.
  const uint64_t below = ResidueOfDiskIntLimbs(product, 0, productFrom);
  return QuotientTopsAgree(c.DividendAbove[dividendFrom],
                           MulResidue(SubResidue(all, below), ResidueOfBigIntScale(-productFrom)));
}
