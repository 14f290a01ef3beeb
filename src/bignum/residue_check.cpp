#include "bignum/residue_check.h"

#include <vector>

#include "runtime/parallel.h"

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

namespace {
uint64_t ResidueOfRun(const double* limbs, int64_t n, uint64_t base, uint64_t above) {
  // Four chains of Horner's rule in step 4 (limbs i = 4m + j with base^4),
  // so that the multiplications of one limb do not wait for the previous
  // one's; joined at the end: sum of chain j times base^j.
  const uint64_t b2 = MulResidue(base, base), b4 = MulResidue(b2, b2);
  const int64_t whole = n / 4 * 4;
  uint64_t r0 = 0, r1 = 0, r2 = 0, r3 = 0;
  for (int64_t i = whole - 4; i >= 0; i -= 4) {
    r0 = AddResidue(MulResidue(r0, b4), ResidueOfLimb(limbs[i]));
    r1 = AddResidue(MulResidue(r1, b4), ResidueOfLimb(limbs[i + 1]));
    r2 = AddResidue(MulResidue(r2, b4), ResidueOfLimb(limbs[i + 2]));
    r3 = AddResidue(MulResidue(r3, b4), ResidueOfLimb(limbs[i + 3]));
  }
  uint64_t r = AddResidue(AddResidue(r0, MulResidue(r1, base)), MulResidue(AddResidue(r2, MulResidue(r3, base)), b2));
  // The limbs above the whole groups, and the value above them all.
  uint64_t top = above;
  for (int64_t i = n - 1; i >= whole; i--) top = AddResidue(MulResidue(top, base), ResidueOfLimb(limbs[i]));
  return AddResidue(MulResidue(top, PowResidue(base, whole)), r);
}

// Limbs per block of a long number's residue, and the length from which
// the blocks run in parallel.
constexpr int64_t kResidueBlock = 1 << 16;
constexpr int64_t kParallelResidue = 1 << 18;
}  // namespace

uint64_t ResidueOfLimbs(const double* limbs, int64_t n, uint64_t base, uint64_t above) {
  if (n < kParallelResidue || ThreadCount() == 1) return ResidueOfRun(limbs, n, base, above);
  // A long number by blocks, possibly at once, joined from the top down:
  // r = r base^(block's limbs) + the block's residue. Exact, so the same
  // residue as in one pass.
  const int64_t count = (n + kResidueBlock - 1) / kResidueBlock;
  std::vector<uint64_t> blocks(size_t(count), 0);
  ParallelBlocks(0, n, kResidueBlock, [&](int64_t first, int64_t last) {
    blocks[size_t(first / kResidueBlock)] = ResidueOfRun(limbs + first, last - first, base, 0);
  });
  const uint64_t shift = PowResidue(base, kResidueBlock);
  uint64_t r = MulResidue(above, PowResidue(base, n - (count - 1) * kResidueBlock));
  r = AddResidue(r, blocks[size_t(count - 1)]);
  for (int64_t k = count - 2; k >= 0; k--) r = AddResidue(MulResidue(r, shift), blocks[size_t(k)]);
  return r;
}

uint64_t ResidueOfBigIntScale(int32_t offset) { return PowResidue(1000000000000u, offset); }

uint64_t ResidueOfBigInt(const BigInt& x) {
  const uint64_t r = ResidueOfLimbs(x._Digits, x._N, 1000000000000u);
  return x._Offset == 0 ? r : MulResidue(r, ResidueOfBigIntScale(x._Offset));
}

uint64_t ResidueOfSmallInt(const SmallInt& x) { return ResidueOfLimbs(x._Digits, x._N, 1000000u); }
