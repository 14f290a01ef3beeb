// The residue of a disk number modulo ResiduePrime (bignum/residue_check.h),
// streamed from its files in one pass, top block first.
#pragma once
#include <cstdint>

#include "disk/diskint.h"

// Limbs from .. from + n - 1 of x as a number on their own (offset 0).
// An area longer than a disk block (free for the call) takes the limbs in
// longer runs, whose residues the threads share.
uint64_t ResidueOfDiskIntLimbs(const DiskInt& x, int32_t from, int32_t n, DiskWorkArea area = {});
// The whole number, with its offset.
uint64_t ResidueOfDiskInt(const DiskInt& x, DiskWorkArea area = {});
// The residue (with x's offset) of x's limbs below the weight 10^(12 from):
// those that an addition or a subtraction aligned at that weight leaves out.
uint64_t ResidueBelowWeight(const DiskInt& x, int32_t from, DiskWorkArea area = {});
