#include "bignum/residue_check.h"

#include <algorithm>
#include <vector>

#include "fft/fft_convolution.h"
#include "runtime/parallel.h"
#include "runtime/runtime.h"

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

uint64_t ResidueOfBigIntScale(int32_t offset) { return PowResidue(1000000000000u, offset); }

uint64_t ResidueOfBigInt(const BigInt& x) {
  const uint64_t r = ResidueOfLimbs(x._Digits, x._N, 1000000000000u);
  return x._Offset == 0 ? r : MulResidue(r, ResidueOfBigIntScale(x._Offset));
}

uint64_t ResidueOfSmallInt(const SmallInt& x) { return ResidueOfLimbs(x._Digits, x._N, 1000000u); }

namespace {

constexpr uint64_t kPieceBase = 10000;  // the weight of one four-digit piece
constexpr int32_t kWindowBlock = 1024;  // limbs of b per block of the windowed sum

// The balancing bit that a limb carries into the next limb's lowest piece
// when the transforms split it (fft/fft_convolution.cpp): its top piece is
// moved into (-5000, 5000].
bool CarriesIntoNext(double limb) { return RoundToInteger(limb * 1e-8) > 5000.0; }

// sum of piece_e 10^(4 e) over the pieces e < 3 c of d (n limbs): the
// residue of its low c limbs less the carry that leaves them.
uint64_t PiecePrefix(const double* d, int32_t n, int32_t c) {
  if (c <= 0) return 0;
  if (c >= n) return ResidueOfLimbs(d, n, 1000000000000u);
  const uint64_t low = ResidueOfLimbs(d, c, 1000000000000u);
  return CarriesIntoNext(d[c - 1]) ? SubResidue(low, PowResidue(1000000000000u, c)) : low;
}

// The pieces of limbs [first, last) of d (n limbs) as the split of the
// whole array makes them: the limb below gives the carry into the first,
// the limb above keeps the top rule away from the last. Returns where in
// scratch (3 (last - first + 2) doubles) the piece of limb `first` is.
const double* PiecesOfRange(const double* d, int32_t n, int32_t first, int32_t last, double* scratch) {
  const int32_t from = first > 0 ? first - 1 : 0;
  const int32_t to = last < n ? last + 1 : n;
  SplitLimbs(d + from, to - from, scratch);
  return scratch + 3 * (first - from);
}

}  // namespace

uint64_t WindowedProductResidue(const double* a, int32_t na, uint64_t resA, const double* b, int32_t nb,
                                uint64_t resB, int32_t K) {
  if (K <= 0) return MulResidue(resA, resB);
  // Pairs (i, j) of pieces with i + j >= T: those with i >= T, with any j,
  // and for i = T - u < T those with j >= u (u from 1 to 3 nb - 1).
  const int64_t T = 3 * int64_t(K);
  const uint64_t aboveT = SubResidue(resA, PiecePrefix(a, na, K));
  uint64_t sum = MulResidue(aboveT, resB);
  const int64_t uLow = std::max<int64_t>(1, T - 3 * int64_t(na) + 1);
  const int64_t uHigh = std::min<int64_t>(T, 3 * int64_t(nb) - 1);
  if (uLow > uHigh) return sum;

  // Blocks of b's limbs, each summed from its top down: S, the sum of b's
  // pieces from u up to the block's end, grows as u falls, and every u in
  // range adds a_(T-u) x^(T-u) S. What lies above a block's end adds
  // S_end times the sum of its a pieces, once the blocks' own sums are known.
  const int32_t kFirst = int32_t(uLow / 3);
  const int32_t kEnd = int32_t(std::min<int64_t>(uHigh / 3 + 1, nb));
  const int64_t blocks = (int64_t(kEnd) - kFirst + kWindowBlock - 1) / kWindowBlock;
  struct BlockSums {
    uint64_t B = 0, A = 0, AS = 0;  // sum of b's pieces, of a's, of a's times S
  };
  std::vector<BlockSums> sums(static_cast<size_t>(blocks));
  const uint64_t x = kPieceBase, xInverse = PowResidue(kPieceBase, -1);
  ParallelBlocks(0, blocks, 1, [&](int64_t first, int64_t) {
    const int32_t k0 = kFirst + int32_t(first) * kWindowBlock;
    const int32_t k1 = std::min(k0 + kWindowBlock, kEnd);
    double bScratch[3 * (kWindowBlock + 2)];
    double aScratch[3 * (kWindowBlock + 3)];
    const double* bp = PiecesOfRange(b, nb, k0, k1, bScratch);
    // a's pieces T - e for e in [3 k0, 3 k1) lie in limbs K - k1 .. K - k0.
    const int32_t a0 = std::max(K - k1, 0), a1 = std::min(K - k0 + 1, na);
    const double* ap = a0 < a1 ? PiecesOfRange(a, na, a0, a1, aScratch) : nullptr;
    BlockSums s;
    int64_t e = 3 * int64_t(k1) - 1;
    uint64_t xe = PowResidue(x, e);
    uint64_t xa = PowResidue(x, T - e);
    for (; e >= 3 * int64_t(k0); e--) {
      s.B = AddResidue(s.B, MulResidue(ResidueOfLimb(bp[e - 3 * int64_t(k0)]), xe));
      if (e >= uLow && e <= uHigh) {
        const uint64_t t = MulResidue(ResidueOfLimb(ap[T - e - 3 * int64_t(a0)]), xa);
        s.A = AddResidue(s.A, t);
        s.AS = AddResidue(s.AS, MulResidue(t, s.B));
      }
      xe = MulResidue(xe, xInverse);
      xa = MulResidue(xa, x);
    }
    sums[size_t(first)] = s;
  });
  // The sum of b's pieces from the top block's end up, then down the blocks.
  uint64_t above = SubResidue(resB, PiecePrefix(b, nb, kEnd));
  for (int64_t k = blocks - 1; k >= 0; k--) {
    const BlockSums& s = sums[size_t(k)];
    sum = AddResidue(sum, AddResidue(s.AS, MulResidue(s.A, above)));
    above = AddResidue(above, s.B);
  }
  return sum;
}

uint64_t PieceProductResidue(const double* a, int32_t na, const double* b, int32_t nb, int32_t f0, int32_t P) {
  const uint64_t resA = ResidueOfLimbs(a, na, 1000000000000u);
  uint64_t sum = 0;
  int32_t f = f0, g = nb;
  while (f > 0 && g > 0) {
    const int32_t l = std::max(g - P, 0);
    const int32_t len = g - l;
    const int32_t h = f - (na + len);  // where the piece's product starts
    const uint64_t resPiece = ResidueOfLimbs(b + l, len, 1000000000000u);
    const uint64_t w = WindowedProductResidue(a, na, resA, b + l, len, resPiece, std::max(-h, 0));
    sum = AddResidue(sum, MulResidue(w, ResidueOfBigIntScale(h)));
    f -= len;
    g = l;
  }
  return sum;
}
