// Products with at least one disk factor: a held factor transformed once and
// the other streamed in pieces, squares, and the Newton update ShiftAndAdd.
// Owns: NTTReady, KeepResidues, ReuseResidues, LastProductByNTT.
#pragma once
#include <cstdint>

#include "bignum/bigint.h"
#include "disk/diskint.h"

extern int32_t NTTReady;          // 1 once the NTT engine is set up
extern int32_t KeepResidues;      // keep the first factor's residues for the next product
extern int32_t ReuseResidues;     // take the first factor's residues from the kept files
extern int32_t LastProductByNTT;  // the last disk product was made by NTT

void SpecialMulByDiskInt(int32_t m, int32_t b, DiskInt& X, DiskInt& R, int32_t c, int overwrite, int square);
// R = F X (top R._Alloc limbs kept), carried. reuseFirst: F is the unchanged
// first factor of the previous product, whose transform is still held.
void MulBigByDiskInt(BigInt& F, DiskInt& X, DiskInt& R, bool reuseFirst = false);
void MulDiskIntByFFT(DiskInt& X, DiskInt& Y, DiskInt& R, int overwrite);
void SquareDiskInt(DiskInt& X, DiskInt& R, int overwrite);
void MulDiskInt(DiskInt& X, DiskInt& Y, DiskInt& R);
void ShiftAndAdd(DiskInt& x, int32_t a, DiskInt& y, int32_t s);
