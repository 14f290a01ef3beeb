/*
 * Computes residues of disk limbs by streaming blocks from the top down, then scales by the offset
 * where the number's true weight is wanted.
 */
#include "disk/disk_residue.h"

#include <algorithm>

#include "bignum/residue_check.h"
#include "disk/disk_file.h"
#include "runtime/check_build.h"

uint64_t ResidueOfDiskIntLimbs(const DiskInt& x, int32_t from, int32_t n, DiskWorkArea area) {
  if (!ChecksBuiltIn) return 0;  // nor read
  double block[DiskBlockLimbs];
  double* const limbs = area.Size > DiskBlockLimbs ? area.Data : block;
  const int32_t run = area.Size > DiskBlockLimbs ? area.Size : DiskBlockLimbs;
  uint64_t r = 0;
  // Horner's scheme: r carries the limbs above into each lower block. With 20000 limbs and
  // 8000-limb blocks the reads start at 12000, 4000 and 0.
  for (int32_t top = from + n; top > from;) {
    const int32_t count = top - from < run ? top - from : run;
    top -= count;
    ReadDiskInt(x, limbs, count, top);
    r = ResidueOfLimbs(limbs, count, 1000000000000u, r);
  }
  return r;
}

uint64_t ResidueOfDiskInt(const DiskInt& x, DiskWorkArea area) {
  const uint64_t r = ResidueOfDiskIntLimbs(x, 0, x._N, area);
  return x._Offset == 0 ? r : MulResidue(r, ResidueOfBigIntScale(x._Offset));
}

uint64_t ResidueBelowWeight(const DiskInt& x, int32_t from, DiskWorkArea area) {
  // With from 10 and offset 4, 6 limbs drop, clamped to 0 .. _N.
  const int32_t drop = std::min(std::max(0, from - x._Offset), x._N);
  return drop == 0 ? 0 : MulResidue(ResidueOfDiskIntLimbs(x, 0, drop, area), ResidueOfBigIntScale(x._Offset));
}
