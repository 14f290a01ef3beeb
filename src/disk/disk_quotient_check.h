// The check of a quotient on disk, as that of the standard mode
// (bignum/quotient_check.h): the residues of the dividend's limbs from each
// of its lowest limbs up, taken before the division, and after it one
// product q D whose limbs above the error of q must read the dividend's
// to within one unit.
// Owns: nothing.
#pragma once
#include <cstdint>

#include "bignum/quotient_check.h"
#include "disk/disk_workspace.h"
#include "disk/diskint.h"

struct DiskQuotientCheck {
  int32_t DividendOffset = 0;
  uint64_t DividendAbove[QuotientKeptLimbs] = {};
};
// Reads what the check needs of the dividend A (carried, positive); `area`
// as for ResidueOfDiskIntLimbs (disk/disk_residue.h).
void StartDiskQuotientCheck(DiskQuotientCheck& c, const DiskInt& A, DiskWorkArea area = {});
// The same from the residue of A's limbs (limb 0 as unit), taken where A
// was read before: only its lowest limbs are read.
void StartDiskQuotientCheck(DiskQuotientCheck& c, const DiskInt& A, uint64_t limbsResidue);
// Whether q D gives A back; `product` is scratch of at least q's limbs
// (its files are overwritten).
bool FinishDiskQuotientCheck(const DiskQuotientCheck& c, DiskWorkspace& dw, DiskInt& q, DiskInt& divisor,
                             DiskInt& product);
