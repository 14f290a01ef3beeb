// DiskInt: a number of base 10^12 limbs kept in scratch files; limb i lives
// at position _FileStart + i of the files named after _Name. Linear
// operations stream blocks through memory; results may be an operand.
// Owns: BorrowedBuffer, BorrowedBufferSize (the work area lent by a caller).
#pragma once
#include <cstdint>

#include "bignum/bigint.h"

struct DiskInt {
  int32_t _N = 0;          // limbs in use
  int32_t _Alloc = 0;      // capacity in limbs (requested size + 1)
  int32_t _Offset = 0;     // power of the base carried by limb 0
  int32_t _FileStart = 0;  // file position of limb 0: a view sits above 0
  char _Name[20] = "";     // base name of the files, at most 19 characters
};

// Limbs of the local blocks used when no work area is lent.
constexpr int32_t DiskBlockLimbs = 8000;

// A caller may lend a large area (and must clear the lend before using the
// memory for anything else): bigger blocks mean fewer file opens.
extern double* BorrowedBuffer;
extern int32_t BorrowedBufferSize;

void InitDiskInt(DiskInt& x, const char* name, int32_t n);
// A view: raises (or lowers) _FileStart to p, dropping the limbs below it.
void MoveDiskIntStart(DiskInt& x, int32_t p);
void TrimDiskInt(DiskInt& x);
void UpdateDiskInt(DiskInt& x);
void CopyDiskInt(const DiskInt& a, DiskInt& r);
void BigIntToDiskInt(const BigInt& b, DiskInt& r);
void AddDiskInt(const DiskInt& a, const DiskInt& b, DiskInt& r);
void SubstractDiskInt(const DiskInt& a, const DiskInt& b, DiskInt& r);
// m from 1 to 9007, so that m times a limb plus a carry stays exact.
void ShortMulDiskInt(const DiskInt& a, int32_t m, DiskInt& r);
void ShortDivDiskInt(const DiskInt& a, int32_t m, DiskInt& r);
