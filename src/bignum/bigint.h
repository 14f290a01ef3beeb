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

void NewBigInt(BigInt& x, int32_t n);
int32_t TrimBigInt(BigInt& x);
void UpdateBigInt(BigInt& x);
void AddBigInt(const BigInt& a, const BigInt& b, BigInt& r);
void SubstractBigInt(const BigInt& a, const BigInt& b, BigInt& r);
void ShortMulBigInt(const BigInt& a, int32_t m, BigInt& r);
void ShortDivBigInt(const BigInt& a, int32_t m, BigInt& r);
