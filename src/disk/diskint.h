// DiskInt: a number of base 10^12 limbs kept in scratch files; limb i lives
// at position _FileStart + i of the files named after _Name. Linear
// operations stream blocks through memory; results may be an operand.
// Owns: nothing.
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

// A work area a caller may lend to one streamed linear operation (Size limbs
// at Data, untouched by anything else until the call returns): bigger blocks
// mean fewer file opens. Without one (Size 0) the operation streams through
// blocks of its own of DiskBlockLimbs. Calls with areas that do not overlap
// may run at once on numbers of different files (while GuardFileLengths is
// off: the table of written lengths it keeps is the one run's).
struct DiskWorkArea {
  double* Data = nullptr;
  int32_t Size = 0;
};

// A record of capacity n + 1 limbs on the files of name (at most 19
// characters); it holds no value and touches no file yet.
void InitDiskInt(DiskInt& x, const char* name, int32_t n);
// A view: raises (or lowers) _FileStart to p, dropping the limbs below it.
void MoveDiskIntStart(DiskInt& x, int32_t p);
// Drops zero top limbs (reads the top limbs from the files).
void TrimDiskInt(DiskInt& x);
// Carries the limbs into [0, 10^12) in streamed blocks, as UpdateBigInt. Exact.
// residue, when set, receives that of the limbs written (offset aside).
void UpdateDiskInt(DiskInt& x, DiskWorkArea area = {}, uint64_t* residue = nullptr);
// r = a on r's files (nothing to move when they are a's own); r needs a's limbs.
void CopyDiskInt(const DiskInt& a, DiskInt& r);
// r = b written to r's files; r needs b's limbs.
void BigIntToDiskInt(const BigInt& b, DiskInt& r);
// r = a + b and r = a - b, exact, carried; r may be a or b and needs the
// longer operand's limbs plus one (a carry beyond _Alloc warns).
void AddDiskInt(const DiskInt& a, const DiskInt& b, DiskInt& r, DiskWorkArea area = {});
// aSeen, when set, receives the residue of a's limbs from limb seenFrom up
// (that limb as unit) as the subtraction read them, for a caller that ties
// another read of them to this one.
void SubstractDiskInt(const DiskInt& a, const DiskInt& b, DiskInt& r, DiskWorkArea area = {},
                      uint64_t* aSeen = nullptr, int32_t seenFrom = 0);
// r = a m and r = floor(a / m) for m from 1 to 9007, so that m times a limb
// plus a carry stays exact; r may be a and needs a's limbs plus one.
void ShortMulDiskInt(const DiskInt& a, int32_t m, DiskInt& r, DiskWorkArea area = {});
void ShortDivDiskInt(const DiskInt& a, int32_t m, DiskInt& r, DiskWorkArea area = {});
