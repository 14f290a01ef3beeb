// BigInt: the in-memory number of base 10^12 limbs held exactly in doubles,
// least significant first, value = sum limb[i] * 10^(12 (i + _Offset)), and
// its linear operations. Results may be the same record as an operand.
#pragma once
#include <cstdint>

constexpr double BigIntBase = 1e12;
constexpr double BigIntTopLimb = 999999999999.0;

struct BigInt {
  int32_t _N = 0;        // limbs in use
  int32_t _Alloc = 0;    // capacity; the array has _Alloc + 1 elements
  int32_t _Offset = 0;   // power of the base carried by limb 0
  double* _Digits = nullptr;
  void* _Block = nullptr;
};

// Storage of n limbs and the element above them, through the counting
// allocator; x holds no value yet (_N = 0, offset 0). Fatal when it fails.
void NewBigInt(BigInt& x, int32_t n);
// Drops zero top limbs (and a -1 over a run of 999999999999, which is the
// same value); returns the new _N. Zero keeps one limb.
int32_t TrimBigInt(BigInt& x);
// Carries limbs of any integer value into [0, 10^12), a negative number
// ending in a top limb -1; a carry out of the top takes one more limb while
// _Alloc allows (fatal otherwise). Exact.
void UpdateBigInt(BigInt& x);
// r = a + b and r = a - b, exact but truncated to the higher of the two
// offsets; r may be a or b and needs the longer operand's limbs plus one.
void AddBigInt(const BigInt& a, const BigInt& b, BigInt& r);
void SubstractBigInt(const BigInt& a, const BigInt& b, BigInt& r);
// r = a m (m up to 3000 exactly; larger warns) and r = floor(a / m) (m up
// to 1000); r may be a and needs a's limbs plus one for the product.
void ShortMulBigInt(const BigInt& a, int32_t m, BigInt& r);
void ShortDivBigInt(const BigInt& a, int32_t m, BigInt& r);
