#include "disk/disk_residue.h"

#include "bignum/residue_check.h"
#include "disk/disk_file.h"
#include "runtime/check_build.h"

uint64_t ResidueOfDiskIntLimbs(const DiskInt& x, int32_t from, int32_t n) {
  if (!ChecksBuiltIn) return 0;  // nor read
  double block[DiskBlockLimbs];
  uint64_t r = 0;
  for (int32_t top = from + n; top > from;) {
    const int32_t count = top - from < DiskBlockLimbs ? top - from : DiskBlockLimbs;
    top -= count;
    ReadDiskInt(x, block, count, top);
    r = ResidueOfLimbs(block, count, 1000000000000u, r);
  }
  return r;
}

uint64_t ResidueOfDiskInt(const DiskInt& x) {
  const uint64_t r = ResidueOfDiskIntLimbs(x, 0, x._N);
  return x._Offset == 0 ? r : MulResidue(r, ResidueOfBigIntScale(x._Offset));
}
