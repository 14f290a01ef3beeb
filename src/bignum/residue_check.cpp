#include "bignum/residue_check.h"

uint64_t PowResidue(uint64_t base, int64_t exponent) {
  // base^(p - 2) is the inverse of base (Fermat): p is prime.
  if (exponent < 0) {
    base = PowResidue(base, int64_t(ResiduePrime - 2));
    exponent = -exponent;
  }
  uint64_t r = 1;
  while (exponent > 0) {
    if (exponent & 1) r = MulResidue(r, base);
    base = MulResidue(base, base);
    exponent >>= 1;
  }
  return r;
}

uint64_t ResidueOfLimbs(const double* limbs, int64_t n, uint64_t base, uint64_t above) {
  uint64_t r = above;
  for (int64_t i = n - 1; i >= 0; i--) r = AddResidue(MulResidue(r, base), ResidueOfLimb(limbs[i]));
  return r;
}

uint64_t ResidueOfBigIntScale(int32_t offset) { return PowResidue(1000000000000u, offset); }

uint64_t ResidueOfBigInt(const BigInt& x) {
  const uint64_t r = ResidueOfLimbs(x._Digits, x._N, 1000000000000u);
  return x._Offset == 0 ? r : MulResidue(r, ResidueOfBigIntScale(x._Offset));
}

uint64_t ResidueOfSmallInt(const SmallInt& x) { return ResidueOfLimbs(x._Digits, x._N, 1000000u); }
