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

// Storage of n limbs and the element above them, counted as allocated memory.
void NewSmallInt(SmallInt& x, int32_t n);
// r = a (r needs a's limbs); r may be a.
void CopySmallInt(const SmallInt& a, SmallInt& r);
// Drops zero top limbs; returns the new _N (zero keeps one limb).
int32_t TrimSmallInt(SmallInt& x);
// Carries the limbs into [0, 10^6), a negative number ending in a negative
// top limb; a carry past _Alloc + 1 limbs is fatal. Exact.
void UpdateSmallInt(SmallInt& x);
// r = a + b, r = a - b, exact; r may be a or b and needs the longer
// operand's limbs plus one (a carry into the element above _Alloc warns).
void AddSmallInt(const SmallInt& a, const SmallInt& b, SmallInt& r);
void SubstractSmallInt(const SmallInt& a, const SmallInt& b, SmallInt& r);
// r = a m for an integer m >= 0 (ShortMul hands m above 10^9 to LongShort,
// which takes m below 10^12); r may be a and needs a's limbs plus two. Exact.
void ShortMulSmallInt(const SmallInt& a, double m, SmallInt& r);
void LongShortMulSmallInt(const SmallInt& a, double m, SmallInt& r);
// r = a m + add for a >= 0, an integer m in [1, 10^9] and an integer add in
// [0, 10^6), in the one pass of the product; r may be a and needs a's limbs plus
// two. Exact.
void ShortMulAddSmallInt(const SmallInt& a, double m, double add, SmallInt& r);
// Two numbers side by side in loose limbs: limb i of the first at d[2i],
// of the second at d[2i + 1], n limbs each, every limb an integer of
// magnitude at most LooseLimbBound (limbs in [0, 10^6) are). Both become
// their product by an integer m in [1, 10^9], the first plus an integer add
// in [0, 10^6), on n + 2 limbs (d needs room for them), each again within
// the bound: no carry chain, every product split on its own into three
// parts of base 10^6. UpdateSmallInt carries such limbs.
constexpr double LooseLimbBound = 1.003e6;
void PairedMulAddLoose(double* d, int32_t n, double m, double add);
// r = a / m for an integer m that divides a (a remainder warns); r may be a.
void ShortDivSmallInt(const SmallInt& a, double m, SmallInt& r);
void LongShortDivSmallInt(const SmallInt& a, double m, SmallInt& r);
// r = a / m1 / m2 / m3 in one pass: the limbs and messages of the three
// ShortDivSmallInt calls in turn, with their chains interleaved.
void TripleShortDivSmallInt(const SmallInt& a, double m1, double m2, double m3, SmallInt& r);
// The scratch of the products, kept by the caller between products (one per
// thread that multiplies).
struct SmallIntWork {
  std::vector<double> Product;
};

// r = a b, exact; r may be a or b and needs a._N + b._N limbs, and neither
// factor may pass 4000 limbs (both fatal otherwise). The form without w
// makes its scratch afresh for the one product.
void MulSmallInt(SmallIntWork& w, const SmallInt& a, const SmallInt& b, SmallInt& r);
void MulSmallInt(const SmallInt& a, const SmallInt& b, SmallInt& r);
// The column sums of a product (integers below 2^53 in magnitude) d[0 ..
// n - 1] carried in place into limbs in [0, 10^6); returns the carry out of
// the top, floor(value / 10^(6n)). d needs room for n + 8 doubles, those from
// n on zero; they are left in no defined state. Exact, and no chain of
// carries runs along the limbs.
double CarrySmallIntColumns(double* d, int32_t n);
// x = s as base 10^12 limbs (offset 0); x needs ceil(s._N / 2) limbs; exact.
void SmallIntToBigInt(const SmallInt& s, BigInt& x);
