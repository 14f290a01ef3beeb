// The residue of a disk number modulo ResiduePrime (bignum/residue_check.h),
// streamed from its files in one pass, top block first.
#pragma once
#include <cstdint>

#include "disk/diskint.h"

uint64_t ResidueOfDiskInt(const DiskInt& x);
