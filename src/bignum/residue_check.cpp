#include "bignum/residue_check.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <vector>

#include "fft/fft_convolution.h"
#include "fft/fft_dispatch.h"
#include "runtime/check_build.h"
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

namespace {
// The residue of a limb that is an integer below 2^51 in magnitude, as all
// limbs of a number in a run are: x + 1.5 2^52 is then exact and carries
// the integer in its low bits, with no branch. `exact` is cleared for any
// other value, whose residue the caller then forms by ResidueOfLimb.
inline uint64_t FastLimbResidue(double x, bool& exact) {
  constexpr double magic = 6755399441055744.0;  // 1.5 2^52
  constexpr int64_t magicBits = 0x4338000000000000;
  const double t = x + magic;
  exact = exact && t - magic == x && x < 2251799813685248.0 && x > -2251799813685248.0;
  int64_t v;
  __builtin_memcpy(&v, &t, sizeof v);
  v -= magicBits;
  return uint64_t(v) + (uint64_t(v >> 63) & ResiduePrime);
}
constexpr int64_t kLimbChunk = 1024;

// Four chains of Horner's rule in step 4 (limbs i = 4m + j with base^4),
// so that the multiplications of one limb do not wait for the previous
// one's; joined at the end: sum of chain j times base^j. residue(i) gives
// limb i's residue.
template <class Residue>
uint64_t HornerOf(int64_t n, uint64_t base, uint64_t above, Residue residue) {
  const uint64_t b2 = MulResidue(base, base), b4 = MulResidue(b2, b2);
  const int64_t whole = n / 4 * 4;
  uint64_t r0 = 0, r1 = 0, r2 = 0, r3 = 0;
  for (int64_t i = whole - 4; i >= 0; i -= 4) {
    r0 = AddResidue(MulResidue(r0, b4), residue(i));
    r1 = AddResidue(MulResidue(r1, b4), residue(i + 1));
    r2 = AddResidue(MulResidue(r2, b4), residue(i + 2));
    r3 = AddResidue(MulResidue(r3, b4), residue(i + 3));
  }
  uint64_t r = AddResidue(AddResidue(r0, MulResidue(r1, base)), MulResidue(AddResidue(r2, MulResidue(r3, base)), b2));
  // The limbs above the whole groups, and the value above them all.
  uint64_t top = above;
  for (int64_t i = n - 1; i >= whole; i--) top = AddResidue(MulResidue(top, base), residue(i));
  return AddResidue(MulResidue(top, PowResidue(base, whole)), r);
}

// The residues of B^i, B = 10^12, for the limbs of a chunk.
constexpr uint64_t kLimbBase = 1000000000000u;
constexpr std::array<uint64_t, kLimbChunk> LimbPowers() {
  std::array<uint64_t, kLimbChunk> p{};
  uint64_t x = 1;
  for (uint64_t& e : p) {
    e = x;
    x = MulResidue(x, kLimbBase);
  }
  return p;
}
constexpr std::array<uint64_t, kLimbChunk> kLimbPowers = LimbPowers();

// The residue of x < 2^128: 2^61 = 1 and 2^122 = 1 modulo the prime.
inline uint64_t ResidueOfWideUnsigned(unsigned __int128 x) {
  const uint64_t lo = uint64_t(x) & ResiduePrime, mid = uint64_t(x >> 61) & ResiduePrime, hi = uint64_t(x >> 122);
  return AddResidue(AddResidue(lo, mid), hi);
}

// The residue of x, |x| < 2^127.
uint64_t ResidueOfWide(__int128 x) {
  const bool negative = x < 0;
  const unsigned __int128 u = negative ? (unsigned __int128)(-x) : (unsigned __int128)x;
  // 2^64 = 8 2^61 = 8 modulo the prime.
  const uint64_t lo = uint64_t(u), hi = uint64_t(u >> 64);
  uint64_t r = (lo & ResiduePrime) + (lo >> 61);
  r = AddResidue(r >= ResiduePrime ? r - ResiduePrime : r, MulResidue(hi % ResiduePrime, 8));
  return negative ? SubResidue(0, r) : r;
}

// The residue of count <= kLimbChunk limbs of base 10^12 as the sum of
// limb i times B^i, one wide product a limb and no reduction until the
// end: every limb below 2^51 in magnitude (as in a run) keeps the terms
// below 2^112 and their sum below 2^122. Clears `exact` when a limb is no
// such integer (the caller then takes the general conversion).
// Two limbs at a time: their integer values through the bits of x + 1.5 2^52
// (exact for integers below 2^51 in magnitude, the only ones let through)
// and the lanes' verdict, zero while every limb was such an integer.
typedef double LimbPair __attribute__((vector_size(16), aligned(8)));
typedef int64_t LimbValues __attribute__((vector_size(16)));
typedef uint64_t LimbBits __attribute__((vector_size(16)));
constexpr int64_t kHalfRange = int64_t(1) << 51;

// For the four-lane sum: B^i = high 2^31 + low, both below 2^31, and the
// residues of the sums of B^j over j < i.
constexpr std::array<uint64_t, kLimbChunk> SplitLimbPowers(bool high) {
  std::array<uint64_t, kLimbChunk> p{};
  for (size_t i = 0; i < p.size(); i++) p[i] = high ? kLimbPowers[i] >> 31 : kLimbPowers[i] & ((uint64_t(1) << 31) - 1);
  return p;
}
constexpr std::array<uint64_t, kLimbChunk> kLimbPowersLow = SplitLimbPowers(false);
constexpr std::array<uint64_t, kLimbChunk> kLimbPowersHigh = SplitLimbPowers(true);
constexpr std::array<uint64_t, kLimbChunk + 1> LimbPowerSums() {
  std::array<uint64_t, kLimbChunk + 1> p{};
  for (size_t i = 0; i < kLimbChunk; i++) p[i + 1] = AddResidue(p[i], kLimbPowers[i]);
  return p;
}
constexpr std::array<uint64_t, kLimbChunk + 1> kLimbPowerSums = LimbPowerSums();

// The residue of a sum below 2^64.
constexpr uint64_t ResidueOfWord(uint64_t x) {
  const uint64_t r = (x & ResiduePrime) + (x >> 61);
  return r >= ResiduePrime ? r - ResiduePrime : r;
}

// The limbs of a chunk four at a time with AVX2, the same sum by 32-bit
// products: a limb's integer v (through the bits of x + 1.5 2^52, as
// below) is taken as u = v + 2^51, below 2^52, in halves of 26 bits, each
// power in halves of 31 bits, and the four products of halves are summed
// apart in 64-bit lanes, 128 a lane at most so that no sum passes 2^64;
// 2^51 times the sum of the powers is taken off at the end. The limbs past
// the last four, and the verdict on every limb, are as in the scalar sum.
__attribute__((target("avx2"))) uint64_t WideResidueOfLimbChunk(const double* d, int64_t count, bool& exact) {
  const __m256d magic = _mm256_set1_pd(6755399441055744.0);  // 1.5 2^52
  const __m256i magicBits = _mm256_set1_epi64x(0x4338000000000000);
  const __m256i bias = _mm256_set1_epi64x(int64_t(1) << 51);
  const __m256i low26 = _mm256_set1_epi64x((int64_t(1) << 26) - 1);
  __m256i bad = _mm256_setzero_si256();
  const int64_t whole = count / 4 * 4;
  uint64_t sum = 0;
  for (int64_t i = 0; i < whole;) {
    const int64_t end = std::min<int64_t>(whole, i + 4 * 128);
    __m256i ll = _mm256_setzero_si256(), lh = ll, hl = ll, hh = ll;
    for (; i < end; i += 4) {
      const __m256d x = _mm256_loadu_pd(d + i);
      const __m256d t = _mm256_add_pd(x, magic);
      const __m256d off = _mm256_sub_pd(_mm256_sub_pd(t, magic), x);
      const __m256i u = _mm256_add_epi64(_mm256_sub_epi64(_mm256_castpd_si256(t), magicBits), bias);
      bad = _mm256_or_si256(bad, _mm256_or_si256(_mm256_castpd_si256(off), _mm256_srli_epi64(u, 52)));
      const __m256i ul = _mm256_and_si256(u, low26), uh = _mm256_srli_epi64(u, 26);
      const __m256i pl = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLimbPowersLow.data() + i));
      const __m256i ph = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLimbPowersHigh.data() + i));
      ll = _mm256_add_epi64(ll, _mm256_mul_epu32(ul, pl));
      lh = _mm256_add_epi64(lh, _mm256_mul_epu32(ul, ph));
      hl = _mm256_add_epi64(hl, _mm256_mul_epu32(uh, pl));
      hh = _mm256_add_epi64(hh, _mm256_mul_epu32(uh, ph));
    }
    alignas(32) uint64_t lanes[4][4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[0]), ll);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[1]), lh);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[2]), hl);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[3]), hh);
    // u P = ul pl + 2^31 ul ph + 2^26 uh pl + 2^57 uh ph.
    const uint64_t weights[4] = {1, uint64_t(1) << 31, uint64_t(1) << 26, uint64_t(1) << 57};
    for (int k = 0; k < 4; k++) {
      uint64_t part = 0;
      for (int lane = 0; lane < 4; lane++) part = AddResidue(part, ResidueOfWord(lanes[k][lane]));
      sum = AddResidue(sum, MulResidue(part, weights[k]));
    }
  }
  sum = SubResidue(sum, MulResidue(uint64_t(1) << 51, kLimbPowerSums[size_t(whole)]));
  alignas(32) uint64_t verdict[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(verdict), bad);
  bool last = (verdict[0] | verdict[1] | verdict[2] | verdict[3]) == 0;
  __int128 tail = 0;
  for (int64_t i = whole; i < count; i++) {
    const double x = d[i], t = x + 6755399441055744.0;
    last = last && t - 6755399441055744.0 == x && x < 2251799813685248.0 && x > -2251799813685248.0;
    int64_t v;
    __builtin_memcpy(&v, &t, sizeof v);
    tail += (__int128)(v - 0x4338000000000000) * (__int128)int64_t(kLimbPowers[size_t(i)]);
  }
  exact = last;
  return AddResidue(sum, ResidueOfWide(tail));
}

uint64_t ResidueOfLimbChunk(const double* d, int64_t count, bool& exact) {
  if (fftk::ActiveVectorPath() == fftk::VectorPath::AVX2) return WideResidueOfLimbChunk(d, count, exact);
  constexpr double magic = 6755399441055744.0;  // 1.5 2^52
  constexpr int64_t magicBits = 0x4338000000000000;
  constexpr double bound = 2251799813685248.0;  // 2^51
  __int128 s0 = 0, s1 = 0;
  LimbBits bad = {0, 0};
  int64_t i = 0;
  for (; i + 1 < count; i += 2) {
    LimbPair x;
    __builtin_memcpy(&x, d + i, sizeof x);
    const LimbPair t = x + magic;
    const LimbValues v = (LimbValues)t - magicBits;
    // Bits, not comparisons: t - magic - x is +0 only for an integer x
    // (and not a number for one that is none), and v + 2^51 lies below
    // 2^52 only for |v| < 2^51.
    const LimbPair off = (t - magic) - x;
    bad |= (LimbBits)off | (((LimbBits)v + uint64_t(kHalfRange)) >> 52);
    // The powers lie below 2^61: as signed factors, one multiplication each.
    s0 += (__int128)v[0] * (__int128)int64_t(kLimbPowers[size_t(i)]);
    s1 += (__int128)v[1] * (__int128)int64_t(kLimbPowers[size_t(i + 1)]);
  }
  bool last = true;
  if (i < count) {
    const double x = d[i], t = x + magic;
    last = t - magic == x && x < bound && x > -bound;
    int64_t v;
    __builtin_memcpy(&v, &t, sizeof v);
    s0 += (__int128)(v - magicBits) * (__int128)int64_t(kLimbPowers[size_t(i)]);
  }
  exact = last && (bad[0] | bad[1]) == 0;
  return ResidueOfWide(s0 + s1);
}

uint64_t ResidueOfRun(const double* limbs, int64_t n, uint64_t base, uint64_t above) {
  // Chunks from the top down, each by the fast conversion when it serves.
  const uint64_t step = PowResidue(base, kLimbChunk);
  uint64_t r = above;
  int64_t top = n;
  while (top > 0) {
    const int64_t first = top - std::min<int64_t>(top, kLimbChunk);
    const int64_t count = top - first;
    const double* d = limbs + first;
    bool exact = true;
    uint64_t part = base == kLimbBase
                        ? ResidueOfLimbChunk(d, count, exact)
                        : HornerOf(count, base, 0, [&](int64_t i) { return FastLimbResidue(d[i], exact); });
    if (!exact) part = HornerOf(count, base, 0, [&](int64_t i) { return ResidueOfLimb(d[i]); });
    r = AddResidue(MulResidue(r, count == kLimbChunk ? step : PowResidue(base, count)), part);
    top = first;
  }
  return r;
}

// Limbs per block of a long number's residue, and the length from which
// the blocks run in parallel.
constexpr int64_t kResidueBlock = 1 << 13;
constexpr int64_t kParallelResidue = 1 << 15;
}  // namespace

uint64_t ResidueOfLimbs(const double* limbs, int64_t n, uint64_t base, uint64_t above) {
  if (!ChecksBuiltIn) return 0;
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

uint64_t ResidueOfLimbsOnThisThread(const double* limbs, int64_t n, uint64_t base, uint64_t above) {
  return ResidueOfRun(limbs, n, base, above);
}

uint64_t ResidueOfBigIntScale(int32_t offset) { return PowResidue(1000000000000u, offset); }

uint64_t ResidueOfBigInt(const BigInt& x) {
  const uint64_t r = ResidueOfLimbs(x._Digits, x._N, 1000000000000u);
  return x._Offset == 0 ? r : MulResidue(r, ResidueOfBigIntScale(x._Offset));
}

uint64_t ResidueAboveWeight(const BigInt& x, int32_t from, uint64_t whole) {
  const int32_t below = std::min(std::max(from - x._Offset, 0), x._N);
  if (below == 0) return whole;
  if (below <= x._N - below)
    return SubResidue(whole, ResidueAtWeight(ResidueOfLimbs(x._Digits, below, 1000000000000u), x._Offset));
  return ResidueAtWeight(ResidueOfLimbs(x._Digits + below, x._N - below, 1000000000000u), x._Offset + below);
}

uint64_t ResidueOfSmallInt(const SmallInt& x) { return ResidueOfLimbs(x._Digits, x._N, 1000000u); }

namespace {

constexpr uint64_t kPieceBase = 10000;  // the weight of one four-digit piece
constexpr int32_t kWindowBlock = 1024;  // limbs of b per block of the windowed sum

// The balancing bit that a limb carries into the next limb's lowest piece
// when the transforms split it (fft/fft_convolution.cpp): its top piece is
// moved into (-5000, 5000].
bool CarriesIntoNext(double limb) { return RoundToInteger(limb * 1e-8) > 5000.0; }

// sum of piece_e 10^(4 e) over the pieces e >= 3 c of d (n limbs; res its
// residue): the residue of its limbs from c up with the carry that enters
// them, read from whichever side of limb c is shorter.
uint64_t PieceSuffix(const double* d, int32_t n, uint64_t res, int32_t c) {
  if (c <= 0) return res;
  if (c >= n) return 0;
  const uint64_t carry = CarriesIntoNext(d[c - 1]) ? PowResidue(1000000000000u, c) : 0;
  if (c < n - c) return AddResidue(SubResidue(res, ResidueOfLimbs(d, c, 1000000000000u)), carry);
  return AddResidue(MulResidue(ResidueOfLimbs(d + c, n - c, 1000000000000u), PowResidue(1000000000000u, c)), carry);
}

// The same below limb c: the rest of res.
uint64_t PiecePrefix(const double* d, int32_t n, uint64_t res, int32_t c) {
  return SubResidue(res, PieceSuffix(d, n, res, c));
}

// The values p0 + 10^4 p1 + 10^8 p2 of n limbs' pieces (three a limb, as
// the split leaves them), as integers: for pieces of limbs in a run, doubled
// ones too, they lie far below 2^51, and their bits in v + 1.5 2^52 give
// them with no branch. False when any value is no such integer (the caller
// then takes the general conversion). A pass of its own, so that the
// windowed sum's chains read integers and wait for nothing else.
bool SmallPieceValues(const double* p, int32_t n, int64_t* out) {
  constexpr double magic = 6755399441055744.0;  // 1.5 2^52
  uint64_t bad = 0;
  for (int32_t i = 0; i < n; i++) {
    const double v = p[3 * i] + 1e4 * p[3 * i + 1] + 1e8 * p[3 * i + 2];
    const double t = v + magic, off = (t - magic) - v;
    uint64_t tBits, offBits;
    __builtin_memcpy(&tBits, &t, sizeof tBits);
    __builtin_memcpy(&offBits, &off, sizeof offBits);
    const uint64_t integer = tBits - 0x4338000000000000u;  // two's complement
    bad |= offBits | ((integer + (uint64_t(1) << 51)) >> 52);
    out[i] = int64_t(integer);
  }
  return bad == 0;
}

// The residue of such an integer.
inline uint64_t ResidueOfSmall(int64_t v) { return uint64_t(v) + (uint64_t(v >> 63) & ResiduePrime); }

// What a block of the windowed sum hands on (WindowedProductResidue).
struct WindowBlockSums {
  uint64_t B = 0, A = 0, AS = 0;  // sum of b's values, of a's, of a's times S
  double D3 = 0, D4 = 0;           // the diagonal's piece products
};

// A block's sums from values that are all small integers, with the powers
// of B from the table, so that the only chain from one J to the next is an
// addition: with t = J - k0 and n = k1 - k0, x_t = v_J B^t summed from the
// top down gives S_t = B^t L(J); y_t = v_(K-J) B^(n-1-t) gives
// sum y_t S_t = B^(n-1) C and sum y_t = B^(n-1-(K-k0)) A. The products
// y_t S_t, below 2^122, are summed 32 at a time in 128 bits.
WindowBlockSums SmallWindowBlock(const int64_t* bValues, const double* ap, const int64_t* aValues, const double* bp,
                                 int32_t k0, int32_t k1, int32_t K, int32_t a0, int32_t inBottom, int32_t inTop,
                                 int32_t dLow, int32_t dHigh) {
  const int32_t n = k1 - k0;
  uint64_t S = 0, C = 0, A = 0;
  unsigned __int128 wide = 0;
  int32_t pending = 0;
  double d3 = 0, d4 = 0;
  for (int32_t J = k1 - 1; J >= k0; J--) {
    const int32_t t = J - k0;
    S = AddResidue(S, MulResidue(ResidueOfSmall(bValues[t]), kLimbPowers[size_t(t)]));
    if (J <= inTop && J >= inBottom) {
      const uint64_t y = MulResidue(ResidueOfSmall(aValues[K - J - a0]), kLimbPowers[size_t(n - 1 - t)]);
      A = AddResidue(A, y);
      wide += (unsigned __int128)y * S;
      if (++pending == 32) {
        C = AddResidue(C, ResidueOfWideUnsigned(wide));
        wide = 0;
        pending = 0;
      }
    }
    if (J >= dLow && J < dHigh) {
      const double* p = ap + 3 * int64_t(K - 1 - J - a0);
      const double* q = bp + 3 * int64_t(t);
      d3 += p[1] * q[2] + p[2] * q[1];
      d4 += p[2] * q[2];
    }
  }
  C = AddResidue(C, ResidueOfWideUnsigned(wide));
  WindowBlockSums s;
  s.B = MulResidue(S, ResidueOfBigIntScale(k0));
  if (inBottom <= inTop) {
    s.A = MulResidue(A, ResidueOfBigIntScale(K - k0 - (n - 1)));
    s.AS = MulResidue(C, ResidueOfBigIntScale(K - (n - 1)));
  }
  s.D3 = d3;
  s.D4 = d4;
  return s;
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
  if (!ChecksBuiltIn) return 0;
  if (K <= 0) return MulResidue(resA, resB);
  // With v_I = p0 + p1 x + p2 x^2 the pieces of limb I (x = 10^4, so that
  // x^3 = B), a pair of pieces (3I + i, 3J + j) is kept when I + J >= K,
  // or when I + J = K - 1 and i + j >= 3. The first are the pairs of limb
  // values v with I + J >= K: those with I >= K with any J, and for
  // I = K - J < K those with J' >= J (J from 1 to nb - 1). The others, one
  // diagonal, all weigh B^(K-1): their sums of piece products are exact
  // integers, x^3 (p1 q2 + p2 q1) + x^4 p2 q2.
  const uint64_t base = 1000000000000u;
  const int32_t uLow = std::max(1, K - na + 1), uHigh = std::min(K, nb - 1);
  const int32_t dLow = std::max(0, K - na), dHigh = std::min(K, nb);  // J of the diagonal, dHigh excluded
  const int32_t kFirst = std::min(uLow, dLow);
  const int32_t kEnd = std::max(std::min(uHigh + 1, nb), dHigh);
  if (kFirst >= kEnd) return MulResidue(PieceSuffix(a, na, resA, K), resB);

  // Blocks of b's limbs, each summed from its top down: S(J), the sum of
  // b's limb values from J up to the block's end, grows as J falls, and
  // every J in range adds v_(K-J) B^(K-J) S(J). What lies above a block's
  // end adds S_end times the sum of its a values, once the blocks' own
  // sums are known.
  const int64_t blocks = (int64_t(kEnd) - kFirst + kWindowBlock - 1) / kWindowBlock;
  using BlockSums = WindowBlockSums;
  std::vector<BlockSums> sums(static_cast<size_t>(blocks));
  const uint64_t baseInverse = PowResidue(base, -1);
  ParallelBlocks(0, blocks, 1, [&](int64_t first, int64_t) {
    const int32_t k0 = kFirst + int32_t(first) * kWindowBlock;
    const int32_t k1 = std::min(k0 + kWindowBlock, kEnd);
    double bScratch[3 * (kWindowBlock + 2)];
    double aScratch[3 * (kWindowBlock + 3)];
    const double* bp = PiecesOfRange(b, nb, k0, k1, bScratch);
    // a's limbs K - J and K - 1 - J for J in [k0, k1) lie in K - k1 .. K - k0.
    const int32_t a0 = std::max(K - k1, 0), a1 = std::min(K - k0 + 1, na);
    const double* ap = a0 < a1 ? PiecesOfRange(a, na, a0, a1, aScratch) : nullptr;
    // The pieces' values of both ranges as small integers when they all
    // are (SmallPieceValues); a block that meets any other value is summed
    // with the general conversion.
    int64_t bValues[kWindowBlock], aValues[kWindowBlock + 1];
    const bool small =
        SmallPieceValues(bp, k1 - k0, bValues) && (ap == nullptr || SmallPieceValues(ap, a1 - a0, aValues));
    auto value = [&](const double* p) {
      const double v = p[0] + 1e4 * p[1] + 1e8 * p[2];
      bool exact = true;
      const uint64_t r = FastLimbResidue(v, exact);
      return exact ? r : ResidueOfLimb(v);
    };
    // From the block's end down: L = sum of b's values J' >= J times
    // B^(J' - J) (so S = B^J L), C = sum of v_(K-J) L, and H = sum of
    // v_(K-J) B^(jLast - J) by Horner's rule in 1 / B, jLast the lowest J
    // in range; then the block's B = B^k0 L, A = B^(K - jLast) H, AS = B^K C.
    // The diagonal's piece products, below 2 10^8 each for pieces of limbs
    // in a run (doubled ones too), sum exactly in doubles over a block.
    const int32_t inTop = std::min(uHigh, k1 - 1), inBottom = std::max(uLow, k0);
    if (small) {
      sums[size_t(first)] = SmallWindowBlock(bValues, ap, aValues, bp, k0, k1, K, a0, inBottom, inTop, dLow, dHigh);
      return;
    }
    uint64_t L = 0, C = 0, H = 0;
    BlockSums s;
    for (int32_t J = k1 - 1; J >= k0; J--) {
      const double* q = bp + 3 * int64_t(J - k0);
      L = AddResidue(value(q), MulResidue(L, base));
      if (J <= inTop && J >= inBottom) {
        const uint64_t alpha = value(ap + 3 * int64_t(K - J - a0));
        C = AddResidue(C, MulResidue(alpha, L));
        H = AddResidue(MulResidue(H, baseInverse), alpha);
      }
      if (J >= dLow && J < dHigh) {
        const double* p = ap + 3 * int64_t(K - 1 - J - a0);
        s.D3 += p[1] * q[2] + p[2] * q[1];
        s.D4 += p[2] * q[2];
      }
    }
    s.B = MulResidue(L, PowResidue(base, k0));
    if (inBottom <= inTop) {
      s.A = MulResidue(H, PowResidue(base, K - inBottom));
      s.AS = MulResidue(C, PowResidue(base, K));
    }
    sums[size_t(first)] = s;
  });
  // The sum of b's values from the top block's end up, then down the
  // blocks; b's values below the blocks, when there are any, and a's below
  // those the blocks met, take a pass of their own.
  uint64_t below = kFirst > 0 ? PiecePrefix(b, nb, resB, kFirst) : 0;
  uint64_t aBelow = 0;  // a's values below K
  for (const BlockSums& s : sums) {
    below = AddResidue(below, s.B);
    aBelow = AddResidue(aBelow, s.A);
  }
  uint64_t above = SubResidue(resB, below);
  if (uLow > uHigh)
    aBelow = PiecePrefix(a, na, resA, std::min(K, na));
  else if (K - uHigh > 0)
    aBelow = AddResidue(aBelow, PiecePrefix(a, na, resA, K - uHigh));
  uint64_t sum = MulResidue(SubResidue(resA, aBelow), resB);
  uint64_t d3 = 0, d4 = 0;
  for (int64_t k = blocks - 1; k >= 0; k--) {
    const BlockSums& s = sums[size_t(k)];
    sum = AddResidue(sum, AddResidue(s.AS, MulResidue(s.A, above)));
    above = AddResidue(above, s.B);
    d3 = AddResidue(d3, ResidueOfLimb(s.D3));
    d4 = AddResidue(d4, ResidueOfLimb(s.D4));
  }
  const uint64_t x3 = base, x4 = MulResidue(base, kPieceBase);
  const uint64_t diagonal = AddResidue(MulResidue(d3, x3), MulResidue(d4, x4));
  return AddResidue(sum, MulResidue(diagonal, PowResidue(base, K - 1)));
}

uint64_t PieceProductResidue(const double* a, int32_t na, const double* b, int32_t nb, int32_t f0, int32_t P,
                             PieceResidues* kept) {
  if (!ChecksBuiltIn) return 0;
  PieceResidues own;
  PieceResidues& pieces = kept != nullptr ? *kept : own;
  if (pieces.P != P) {
    pieces.P = P;
    pieces.Residues.clear();
  }
  const uint64_t resA = ResidueOfLimbs(a, na, 1000000000000u);
  uint64_t sum = 0;
  int32_t f = f0, g = nb;
  for (size_t k = 0; f > 0 && g > 0; k++) {
    const int32_t l = std::max(g - P, 0);
    const int32_t len = g - l;
    const int32_t h = f - (na + len);  // where the piece's product starts
    if (k == pieces.Residues.size()) pieces.Residues.push_back(ResidueOfLimbs(b + l, len, 1000000000000u));
    const uint64_t w = WindowedProductResidue(a, na, resA, b + l, len, pieces.Residues[k], std::max(-h, 0));
    sum = AddResidue(sum, MulResidue(w, ResidueOfBigIntScale(h)));
    f -= len;
    g = l;
  }
  return sum;
}
