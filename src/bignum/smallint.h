// SmallInt: exact integers of base 10^6 limbs in doubles, for the leaves of
// the binary-splitting series; schoolbook products and conversion to BigInt.
#pragma once
#include <cstdint>
#include <vector>

#include "bignum/bigint.h"

constexpr double SmallIntBase = 1e6;

struct SmallInt {
  int32_t _N = 0;
  int32_t _Alloc = 0;
  double* _Digits = nullptr;
  void* _Block = nullptr;
};

void NewSmallInt(SmallInt& x, int32_t n);
void CopySmallInt(const SmallInt& a, SmallInt& r);
int32_t TrimSmallInt(SmallInt& x);
void UpdateSmallInt(SmallInt& x);
void AddSmallInt(const SmallInt& a, const SmallInt& b, SmallInt& r);
void SubstractSmallInt(const SmallInt& a, const SmallInt& b, SmallInt& r);
void ShortMulSmallInt(const SmallInt& a, double m, SmallInt& r);
void LongShortMulSmallInt(const SmallInt& a, double m, SmallInt& r);
void ShortDivSmallInt(const SmallInt& a, double m, SmallInt& r);
void LongShortDivSmallInt(const SmallInt& a, double m, SmallInt& r);
// r = a / m1 / m2 / m3 in one pass: the limbs and messages of the three
// ShortDivSmallInt calls in turn, with their chains interleaved.
void TripleShortDivSmallInt(const SmallInt& a, double m1, double m2, double m3, SmallInt& r);
// r = a b; scratch is the caller's (it grows to the largest product and is
// kept), so that products in different threads do not share one.
void MulSmallInt(const SmallInt& a, const SmallInt& b, SmallInt& r, std::vector<double>& scratch);
void SmallIntToBigInt(const SmallInt& s, BigInt& x);
