#include "disk/disk_residue.h"

#include "bignum/residue_check.h"
#include "disk/disk_file.h"

uint64_t ResidueOfDiskInt(const DiskInt& x) {
  double block[DiskBlockLimbs];
  uint64_t r = 0;
  for (int32_t top = x._N; top > 0;) {
    const int32_t n = top < DiskBlockLimbs ? top : DiskBlockLimbs;
    top -= n;
    ReadDiskInt(x, block, n, top);
    r = ResidueOfLimbs(block, n, 1000000000000u, r);
  }
  return x._Offset == 0 ? r : MulResidue(r, ResidueOfBigIntScale(x._Offset));
}
