// Check of a computed pi against known limbs at fixed places of its fraction.
#pragma once

#include "bignum/bigint.h"
#include "disk/diskint.h"

// 1 when every reference limb that lies inside the first digitCount digits
// matches, 0 otherwise. Exactly one of memory (standard mode) and disk is given.
int VerifyPi(double digitCount, const BigInt* memory, const DiskInt* disk);
