#include "bignum/smallint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include <immintrin.h>

#include "bignum/carry_pass.h"
#include "fft/fft_dispatch.h"
#include "runtime/runtime.h"

namespace {
constexpr double InvBase = 1e-6;
constexpr double TopLimb = 999999.0;
// Above this a multiplier times a limb, or a remainder times the base, would
// leave the exact range of a double; those go through the split variants.
constexpr double ShortLimit = 1e9;

// Appends a non-zero final carry of a short product as one or more limbs.
void AppendCarry(double carry, SmallInt& r) {
  while (carry >= SmallIntBase) {
    double high = std::trunc(carry * InvBase);
    r._Digits[r._N++] = carry - SmallIntBase * high;
    carry = high;
  }
  if (carry != 0.0) r._Digits[r._N++] = carry;
}

int32_t LowZeroLimbs(const SmallInt& x) {
  int32_t c = 0;
  while (c < x._N - 1 && x._Digits[c] == 0.0) c++;
  return c;
}

// Multiplies past the zero limbs at the bottom of the operands that are not
// the result (the result's own limbs cannot be moved under it), then shifts
// the product up. Returns false when there is nothing to strip.
bool StrippedProduct(SmallIntWork& w, const SmallInt& a, const SmallInt& b, SmallInt& r) {
  const bool rIsA = r._Digits == a._Digits;
  const bool rIsB = r._Digits == b._Digits;
  if (rIsA || (a._Digits[0] != 0.0 && b._Digits[0] != 0.0)) return false;
  const int32_t ca = (a._Digits[a._N - 1] != 0.0 && a._Digits[0] == 0.0) ? LowZeroLimbs(a) : 0;
  const int32_t cb = (!rIsB && b._Digits[b._N - 1] != 0.0 && b._Digits[0] == 0.0) ? LowZeroLimbs(b) : 0;
  const int32_t shift = ca + cb;
  if (shift == 0) return false;
  SmallInt aw = a, bw = b;
  aw._Digits += ca;
  aw._N -= ca;
  aw._Alloc -= ca;
  bw._Digits += cb;
  bw._N -= cb;
  bw._Alloc -= cb;
  // When b is the result and keeps its limbs, hand it over as the result's
  // own record so that the product knows it runs in place.
  MulSmallInt(w, aw, cb == 0 && rIsB ? r : bw, r);
  std::memmove(r._Digits + shift, r._Digits, sizeof(double) * size_t(r._N));
  for (int32_t i = 0; i < shift; i++) r._Digits[i] = 0.0;
  r._N += shift;
  return true;
}

// Columns summed together: four registers of two. More accumulators than
// four chains of additions would hide their latency, but wider blocks need
// more loads per product and reach further into the zeros; eight measured
// fastest from products of 17 by 3 limbs to 400 by 400.
constexpr int32_t BlockPairs = 4;
constexpr int32_t BlockWidth = 2 * BlockPairs;
// With AVX2, four registers of four: sixteen columns a block.
constexpr int32_t WideBlockQuads = 4;
constexpr int32_t WideBlockWidth = 4 * WideBlockQuads;
// The zeros around x reach as far as the wider block reads (one limb more
// than it needs, so that they are written by whole pairs).
constexpr int32_t ZeroPad = WideBlockWidth;
// Factors from this length on take a Karatsuba step (three half products
// for four): below it the extra sums and copies cost more than they save.
constexpr int32_t KaratsubaLimbs = 140;
constexpr double ExactLimit = kTwoPow53;

// The products' part of the caller's scratch: copies of the factors, the
// half sums and products of the Karatsuba steps, and the columns of a
// schoolbook product before they are carried. It grows to the largest
// product the caller makes (a leaf's, some hundred limbs) and is kept.
double* ProductScratchFor(SmallIntWork& w, int32_t na, int32_t nb) {
  // Each step takes 4h doubles (h about na/2) and hands the rest down; the
  // schoolbook at the bottom takes na + 2 nb + 2 ZeroPad, and its columns
  // na + nb + WideBlockWidth.
  const size_t n = 9 * (size_t(na) + size_t(nb)) + 8 * ZeroPad;
  if (w.Product.size() < n) w.Product.resize(n);
  return w.Product.data();
}

// Eight stores written out: as a loop the compiler makes it a string store,
// whose start-up costs more than a short product.
void ZeroPadAt(double* d) {
  static_assert(ZeroPad == 16);
  const __m128d z = _mm_setzero_pd();
  _mm_storeu_pd(d, z);
  _mm_storeu_pd(d + 2, z);
  _mm_storeu_pd(d + 4, z);
  _mm_storeu_pd(d + 6, z);
  _mm_storeu_pd(d + 8, z);
  _mm_storeu_pd(d + 10, z);
  _mm_storeu_pd(d + 12, z);
  _mm_storeu_pd(d + 14, z);
}

// Columns k0 .. k0 + 7 at a time, each pair of columns in one register: a
// block adds y[j] times the window x[k0 - j ..] for every j that reaches
// it, the windows running into the zeros at the ends of x. Every column and
// every partial sum of it is an integer below 2^53 (see Columns), so the
// independent accumulators give the same column as a serial sum.
void ColumnBlocks(const double* x, int32_t na, const double* y2, int32_t nb, double* out) {
  const int32_t columns = na + nb - 1;
  for (int32_t k0 = 0; k0 < columns; k0 += BlockWidth) {
    const int32_t jlo = k0 - na + 1 > 0 ? k0 - na + 1 : 0;
    const int32_t jhi = k0 + BlockWidth - 1 < nb - 1 ? k0 + BlockWidth - 1 : nb - 1;
    __m128d acc[BlockPairs];
    for (int t = 0; t < BlockPairs; t++) acc[t] = _mm_setzero_pd();
    const double* w = x + (k0 - jlo);
    for (int32_t j = jlo; j <= jhi; j++, w--) {
      const __m128d yj = _mm_loadu_pd(y2 + 2 * j);
      for (int t = 0; t < BlockPairs; t++) acc[t] = _mm_add_pd(acc[t], _mm_mul_pd(yj, _mm_loadu_pd(w + 2 * t)));
    }
    if (k0 + BlockWidth <= columns) {
      for (int t = 0; t < BlockPairs; t++) _mm_storeu_pd(out + k0 + 2 * t, acc[t]);
    } else {  // the top block: only the columns of the product are written
      double last[BlockWidth];
      for (int t = 0; t < BlockPairs; t++) _mm_storeu_pd(last + 2 * t, acc[t]);
      for (int32_t c = 0; k0 + c < columns; c++) out[k0 + c] = last[c];
    }
  }
}

// The same columns sixteen at a time with AVX2 (multiplications and
// additions only, no fused ones: the same exact integers). The even and
// the odd j of a block go to two sets of accumulators, summed at the end:
// one set alone would wait on the latency of its additions. With
// wholeBlocks the top block is stored whole, its columns past the product
// zero (the windows read only the zeros there), so out needs room for the
// columns rounded up to a block.
template <bool wholeBlocks>
__attribute__((target("avx2"))) void WideColumnBlocks(const double* x, int32_t na, const double* y, int32_t nb,
                                                      double* out) {
  const int32_t columns = na + nb - 1;
  for (int32_t k0 = 0; k0 < columns; k0 += WideBlockWidth) {
    const int32_t jlo = k0 - na + 1 > 0 ? k0 - na + 1 : 0;
    const int32_t jhi = k0 + WideBlockWidth - 1 < nb - 1 ? k0 + WideBlockWidth - 1 : nb - 1;
    __m256d even[WideBlockQuads], odd[WideBlockQuads];
    for (int t = 0; t < WideBlockQuads; t++) even[t] = odd[t] = _mm256_setzero_pd();
    const double* w = x + (k0 - jlo);
    int32_t j = jlo;
    for (; j < jhi; j += 2, w -= 2) {
      const __m256d ye = _mm256_broadcast_sd(y + j), yo = _mm256_broadcast_sd(y + j + 1);
      for (int t = 0; t < WideBlockQuads; t++) {
        even[t] = _mm256_add_pd(even[t], _mm256_mul_pd(ye, _mm256_loadu_pd(w + 4 * t)));
        odd[t] = _mm256_add_pd(odd[t], _mm256_mul_pd(yo, _mm256_loadu_pd(w - 1 + 4 * t)));
      }
    }
    if (j == jhi) {
      const __m256d ye = _mm256_broadcast_sd(y + j);
      for (int t = 0; t < WideBlockQuads; t++)
        even[t] = _mm256_add_pd(even[t], _mm256_mul_pd(ye, _mm256_loadu_pd(w + 4 * t)));
    }
    for (int t = 0; t < WideBlockQuads; t++) even[t] = _mm256_add_pd(even[t], odd[t]);
    if (wholeBlocks || k0 + WideBlockWidth <= columns) {
      for (int t = 0; t < WideBlockQuads; t++) _mm256_storeu_pd(out + k0 + 4 * t, even[t]);
    } else {
      double last[WideBlockWidth];
      for (int t = 0; t < WideBlockQuads; t++) _mm256_storeu_pd(last + 4 * t, even[t]);
      for (int32_t c = 0; k0 + c < columns; c++) out[k0 + c] = last[c];
    }
  }
}

// Schoolbook columns of x (na limbs) times y (nb <= na limbs) into out,
// from copies in scratch: x between runs of zeros, so that every block
// reads whole windows of it, and for SSE2 y with every limb twice, so that
// one load puts a limb in both lanes (SSE2 has no broadcasting load). x is
// read only while it is copied, y also by the AVX2 blocks: out may be x, not y.
template <bool wholeBlocks = false>
void SchoolbookColumns(const double* x, int32_t na, const double* y, int32_t nb, double* out, double* scratch) {
  double* xp = scratch + ZeroPad;
  ZeroPadAt(scratch);
  std::memcpy(xp, x, sizeof(double) * size_t(na));
  ZeroPadAt(xp + na);
  if (fftk::ActiveVectorPath() == fftk::VectorPath::AVX2) {
    WideColumnBlocks<wholeBlocks>(xp, na, y, nb, out);
    return;
  }
  double* y2 = xp + na + ZeroPad;
  for (int32_t j = 0; j < nb; j++) y2[2 * j] = y2[2 * j + 1] = y[j];
  ColumnBlocks(xp, na, y2, nb, out);
}

// The column sums of x (na limbs) times y (nb <= na limbs) into out[0 ..
// na + nb - 2], for factors whose limbs are below bound in magnitude. Long
// factors take Karatsuba's step over their halves at h = ceil(na / 2):
// x0 y0 and x1 y1 go to their places in out, (x0 + x1)(y0 + y1) less both to
// the middle. The half sums have limbs below 2 bound, and the step is taken
// only while the columns of their product (h products below 4 bound^2) stay
// below 2^53; the schoolbook columns (nb products below bound^2) are below
// 2^53 for the factors MulSmallInt takes (up to 4000 limbs of 10^6). So
// every value here is an exact integer and out receives the schoolbook
// columns exactly. x, y and out must not overlap; scratch is
// ProductScratchFor(na, nb).
void Columns(const double* x, int32_t na, const double* y, int32_t nb, double bound, double* out, double* scratch) {
  const int32_t h = (na + 1) / 2;
  if (nb < KaratsubaLimbs || nb <= h || double(h) * 4.0 * bound * bound >= ExactLimit) {
    SchoolbookColumns(x, na, y, nb, out, scratch);
    return;
  }
  const int32_t na1 = na - h, nb1 = nb - h;  // 1 <= nb1 <= na1 <= h
  double* xs = scratch;
  double* ys = xs + h;
  double* middle = ys + h;  // 2h - 1 columns
  double* rest = middle + 2 * h;
  for (int32_t i = 0; i < h; i++) xs[i] = x[i] + (i < na1 ? x[h + i] : 0.0);
  for (int32_t i = 0; i < h; i++) ys[i] = y[i] + (i < nb1 ? y[h + i] : 0.0);
  Columns(x, h, y, h, bound, out, rest);
  out[2 * h - 1] = 0.0;
  Columns(x + h, na1, y + h, nb1, bound, out + 2 * h, rest);
  Columns(xs, h, ys, h, 2.0 * bound, middle, rest);
  for (int32_t i = 0; i < 2 * h - 1; i++) middle[i] -= out[i];
  for (int32_t i = 0; i < na1 + nb1 - 1; i++) middle[i] -= out[2 * h + i];
  for (int32_t i = 0; i < 2 * h - 1; i++) out[h + i] += middle[i];
}

// Column sums of base 10^6 brought into limbs. Each column is split on its
// own, by nearest quotients, into v = r0 + r1 B + r2 B^2 (r1 from v / B, r2
// from v / B^2, so that neither waits on the other; |r0|, |r1| at most B / 2
// and a hair, |r2| below 9008), and limb k takes r0 of its own column, r1 of
// the one below and r2 of the one below that: within B + 9008 of zero. A
// second split of that sum by floor leaves r in [0, B) and a quotient in
// [-2, 1] that goes one place up. No chain of carries runs along the limbs,
// and they end in [-2, B): in [0, B) unless a limb of 0 or 1 receives a
// negative quotient, which the general normalisation then settles. Every
// step is exact, and limbs in [0, B) with their carry out are unique for the
// value of the columns: the serial carry chain's result.
struct ColumnCarry {
  double r1 = 0.0;        // r1 of column k - 1
  double r2Below = 0.0;   // r2 of column k - 2
  double r2 = 0.0;        // r2 of column k - 1
  double quotient = 0.0;  // the second split's quotient of limb k - 1
  double low = 0.0, high = 0.0;  // the smallest and the largest limb written
  double Limb(double v) {
    constexpr double S = carry_pass::RoundingShift;
    const double q1 = (v * InvBase + S) - S;
    const double q2 = (v * (InvBase * InvBase) + S) - S;
    const double sum = (v - q1 * SmallIntBase) + r1 + r2Below;
    r1 = q1 - q2 * SmallIntBase;
    r2Below = r2;
    r2 = q2;
    const double c = carry_pass::QuotientOf(sum, SmallIntBase, InvBase);
    const double limb = (sum - c * SmallIntBase) + quotient;
    quotient = c;
    low = std::min(low, limb);
    high = std::max(high, limb);
    return limb;
  }
  // What the columns leave above the last limb written, in its next unit.
  double Above() const { return quotient + r1 + r2Below + SmallIntBase * r2; }
};

// The limbs that leave [0, B) (rarely) settled, and the carry out.
__attribute__((noinline)) double SettleColumns(double* d, int32_t n, double carry) {
  return carry + carry_pass::NormaliseLimbs(d, n, SmallIntBase, InvBase);
}

__attribute__((target("avx2"))) inline __m256d WideNearest(__m256d v, __m256d inverse) {
  const __m256d shift = _mm256_set1_pd(carry_pass::RoundingShift);
  return _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(v, inverse), shift), shift);
}
// (p3, c0, c1, c2) and (p2, p3, c0, c1) of the previous group p and the current c.
__attribute__((target("avx2"))) inline __m256d UpOne(__m256d current, __m256d previous) {
  return _mm256_blend_pd(_mm256_permute4x64_pd(current, 0x93), _mm256_permute4x64_pd(previous, 0xFF), 0x1);
}
__attribute__((target("avx2"))) inline __m256d UpTwo(__m256d current, __m256d previous) {
  return _mm256_permute2f128_pd(previous, current, 0x21);
}

// The same four columns at a time with AVX2, in place, the same operations
// in every lane (no fused ones): the same limbs. The first split is one
// pass and the second another, each a short chain a group, so that the
// groups overlap. The first pass runs over the two columns above the last
// (zeros on entry, which the spread of the top columns' parts fills) and
// the second stops at the last group: limbs past n - 1 are left in no
// defined state.
__attribute__((target("avx2"))) double WideCarryColumns(double* d, int32_t n) {
  const __m256d base = _mm256_set1_pd(SmallIntBase), inv = _mm256_set1_pd(InvBase);
  const __m256d inv2 = _mm256_set1_pd(InvBase * InvBase);
  const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
  __m256d r1Before = zero, r2Before = zero;
  for (int32_t k = 0; k < n + 2; k += 4) {
    const __m256d v = _mm256_loadu_pd(d + k);
    const __m256d q1 = WideNearest(v, inv), q2 = WideNearest(v, inv2);
    const __m256d r0 = _mm256_sub_pd(v, _mm256_mul_pd(q1, base));
    const __m256d r1 = _mm256_sub_pd(q1, _mm256_mul_pd(q2, base));
    _mm256_storeu_pd(d + k, _mm256_add_pd(_mm256_add_pd(r0, UpOne(r1, r1Before)), UpTwo(q2, r2Before)));
    r1Before = r1;
    r2Before = q2;
  }
  // The sums at n and n + 1 are what lies above the columns.
  const double above = d[n] + SmallIntBase * d[n + 1];
  __m256d cBefore = zero, low = zero, high = zero;
  int32_t k = 0;
  for (; k < n; k += 4) {
    const __m256d sum = _mm256_loadu_pd(d + k);
    __m256d c = WideNearest(sum, inv);
    __m256d r = _mm256_sub_pd(sum, _mm256_mul_pd(c, base));
    const __m256d negative = _mm256_cmp_pd(r, zero, _CMP_LT_OQ);
    r = _mm256_add_pd(r, _mm256_and_pd(negative, base));
    c = _mm256_sub_pd(c, _mm256_and_pd(negative, one));
    const __m256d limb = _mm256_add_pd(r, UpOne(c, cBefore));
    _mm256_storeu_pd(d + k, limb);
    if (k + 4 <= n) {
      low = _mm256_min_pd(low, limb);
      high = _mm256_max_pd(high, limb);
    } else {  // the lanes of the last group past n - 1 are left out
      const __m256d lanes = _mm256_set_pd(3.0, 2.0, 1.0, 0.0);
      const __m256d inside = _mm256_cmp_pd(lanes, _mm256_set1_pd(double(n - k)), _CMP_LT_OQ);
      low = _mm256_min_pd(low, _mm256_and_pd(inside, limb));
      high = _mm256_max_pd(high, _mm256_and_pd(inside, limb));
    }
    cBefore = c;
  }
  double lows[4], highs[4], cs[4];
  _mm256_storeu_pd(lows, low);
  _mm256_storeu_pd(highs, high);
  _mm256_storeu_pd(cs, cBefore);
  const double carry = above + cs[(n - 1) & 3];
  const double least = std::min(std::min(lows[0], lows[1]), std::min(lows[2], lows[3]));
  const double most = std::max(std::max(highs[0], highs[1]), std::max(highs[2], highs[3]));
  if (least >= 0.0 && most < SmallIntBase) return carry;
  return SettleColumns(d, n, carry);
}
}  // namespace

double CarrySmallIntColumns(double* d, int32_t n) {
  if (n <= 0) return 0.0;
  if (fftk::ActiveVectorPath() == fftk::VectorPath::AVX2) return WideCarryColumns(d, n);
  ColumnCarry c;
  for (int32_t k = 0; k < n; k++) d[k] = c.Limb(d[k]);
  if (c.low >= 0.0 && c.high < SmallIntBase) return c.Above();
  return SettleColumns(d, n, c.Above());
}

namespace {
// Product of the longer factor x and the shorter y.
void ColumnProduct(SmallIntWork& w, const SmallInt& a0, const SmallInt& b0, SmallInt& r) {
  const SmallInt* pa = &a0;
  const SmallInt* pb = &b0;
  if (pb->_N > pa->_N) {
    std::swap(pa, pb);
    if (StrippedProduct(w, *pa, *pb, r)) return;
  }
  const int32_t na = pa->_N;
  const int32_t nb = pb->_N;
  // A column of up to 4000 products below 10^12 stays below 2^53: a longer
  // factor would round its columns. A result without room for na + nb limbs
  // would be written past its storage. Either is a caller's fault.
  if (na > 4000) FatalError("Problem in MulSmallInt, SmallInt are too large, Na=%ld, Nb=%ld\n", long(na), long(nb));
  if (r._Alloc < na + nb) FatalError("Problem in MulSmallInt, alloc is too small\n");

  // The columns are made and carried in the scratch, with room for whole
  // blocks and for the zeros CarrySmallIntColumns needs above them, then
  // copied to r (which may be either factor).
  const int32_t n = na + nb - 1;
  double* scratch = ProductScratchFor(w, na, nb);
  double* columns = scratch;
  double* rest = columns + n + 2 * WideBlockWidth;
  if (nb < KaratsubaLimbs) {
    SchoolbookColumns<true>(pa->_Digits, na, pb->_Digits, nb, columns, rest);
    // Whole blocks leave zeros up to the next multiple of a block; eight
    // more, aligned with the groups of four that read them.
    const int32_t top = (n + WideBlockWidth - 1) / WideBlockWidth * WideBlockWidth;
    std::fill(columns + top, columns + top + 8, 0.0);
  } else {
    // The steps read the factors after writing the first half products.
    double* x = rest;
    double* y = x + na;
    std::memcpy(x, pa->_Digits, sizeof(double) * size_t(na));
    std::memcpy(y, pb->_Digits, sizeof(double) * size_t(nb));
    Columns(x, na, y, nb, SmallIntBase, columns, y + nb);
    std::fill(columns + n, columns + n + 8, 0.0);
  }
  const double carry = CarrySmallIntColumns(columns, n);
  std::memcpy(r._Digits, columns, sizeof(double) * size_t(n));
  r._N = n;
  if (carry != 0.0) r._Digits[r._N++] = carry;  // below 10^6 in magnitude: the product has na + nb limbs
  TrimSmallInt(r);
}
}  // namespace

void NewSmallInt(SmallInt& x, int32_t n) {
  // n + 1 limbs (the one above the capacity takes a carry that does not fit)
  // and room to align the start; the count is that of the limbs alone.
  size_t bytes = size_t(8) * size_t(n) + 16;
  void* block = std::malloc(bytes);
  if (block == nullptr)
    FatalError("ERROR, cannot allocate %lld bytes of memory (%lld Kbytes already allocated)\n",
               (long long)bytes, (long long)(TotalAllocatedBytes / 1024));
  uintptr_t start = (uintptr_t(block) + 7) & ~uintptr_t(7);
  x._Alloc = n;
  x._Digits = reinterpret_cast<double*>(start);
  x._Block = block;
  TotalAllocatedBytes += int64_t(8) * n + 8;
}

void CopySmallInt(const SmallInt& a, SmallInt& r) {
  const int32_t n = a._N;
  for (int32_t i = n - 1; i >= 0; i--) r._Digits[i] = a._Digits[i];
  r._N = n;
}

int32_t TrimSmallInt(SmallInt& x) {
  double* d = x._Digits;
  int32_t i = x._N - 1;
  while (i > 0 && d[i] == 0.0) i--;
  if (i > 0 && d[i] == -1.0) {
    int32_t j = i - 1;
    while (j >= 0 && d[j] == TopLimb) j--;
    d[j + 1] = -1.0;
    i = j + 1;
  }
  x._N = i + 1;
  return x._N;
}

void UpdateSmallInt(SmallInt& x) {
  double* d = x._Digits;
  const int32_t n = x._N;
  const double carry = carry_pass::NormaliseLimbs(d, n, SmallIntBase, InvBase);
  if (carry != 0.0) {
    if (x._Alloc < n + 1) FatalError("ERROR in UpdateSmallInt, allocation of a is too small\n");
    d[n] = carry;
    x._N = n + 1;
  }
  TrimSmallInt(x);
}

void AddSmallInt(const SmallInt& a, const SmallInt& b, SmallInt& r) {
  const bool bLonger = b._N > a._N;
  const SmallInt& L = bLonger ? b : a;
  const SmallInt& S = bLonger ? a : b;
  const int32_t nL = L._N, nS = S._N;
  const double* l = L._Digits;
  const double* s = S._Digits;
  double* out = r._Digits;
  // Limb sums first, then one carry normalisation: a sum of limbs carries in
  // about half the places, which a running carry pays for in mispredicted
  // branches; the split pass takes those carries side by side.
  int32_t i = 0;
  for (; i < nS; i++) out[i] = l[i] + s[i];
  for (; i < nL; i++) out[i] = l[i];
  const double carry = carry_pass::NormaliseLimbs(out, nL, SmallIntBase, InvBase);
  if (carry != 0.0) {
    // The element above the capacity exists, so the carry still has a home.
    if (r._Alloc < nL + 1) std::printf("Allocation problem in AddBigInt\n");
    out[nL] = carry;
    r._N = nL + 1;
  } else {
    r._N = nL;
  }
  TrimSmallInt(r);
}

void SubstractSmallInt(const SmallInt& a, const SmallInt& b, SmallInt& r) {
  const int32_t na = a._N, nb = b._N;
  const int32_t common = na < nb ? na : nb;
  const double* x = a._Digits;
  const double* y = b._Digits;
  double* out = r._Digits;
  // Limb differences, then one carry normalisation, as in the addition. The
  // carry out of the top is that of a running borrow: -1 for a negative
  // difference, -2 where a borrow into the top -1 of a negative a meets a
  // limb 999999 of b.
  int32_t i = 0;
  for (; i < common; i++) out[i] = x[i] - y[i];
  for (; i < na; i++) out[i] = x[i];
  for (; i < nb; i++) out[i] = -y[i];
  r._N = na > nb ? na : nb;
  const double carry = carry_pass::NormaliseLimbs(out, r._N, SmallIntBase, InvBase);
  if (carry != 0.0) {
    if (r._Alloc < r._N + 1) std::printf("Allocation problem in SubstractSmallInt\n");
    out[r._N] = carry;
    r._N++;
  }
  TrimSmallInt(r);
}

void ShortMulSmallInt(const SmallInt& a, double m, SmallInt& r) {
  if (m > ShortLimit) {
    LongShortMulSmallInt(a, m, r);
    return;
  }
  const int32_t n = a._N;
  const double* x = a._Digits;
  double* out = r._Digits;
  // Every product on its own (below 10^15), then one carry normalisation:
  // the same limbs and carry as the running carry, without its chain.
  for (int32_t i = 0; i < n; i++) out[i] = m * x[i];
  const double carry = carry_pass::NormaliseLimbs(out, n, SmallIntBase, InvBase);
  r._N = n;
  AppendCarry(carry, r);
  if (r._Alloc < r._N) std::printf("Alloc problem in ShortMulSmallInt\n");
}

void ShortMulAddSmallInt(const SmallInt& a, double m, double add, SmallInt& r) {
  if (m < 1 || m > ShortLimit || add < 0 || add >= SmallIntBase)
    FatalError("Problem in ShortMulAddSmallInt, m=%g add=%g\n", m, add);
  const int32_t n = a._N;
  const double* x = a._Digits;
  double* out = r._Digits;
  // The lowest product takes the addend (still below 2^53) before the one
  // carry normalisation.
  for (int32_t i = 0; i < n; i++) out[i] = m * x[i];
  out[0] += add;
  const double carry = carry_pass::NormaliseLimbs(out, n, SmallIntBase, InvBase);
  r._N = n;
  AppendCarry(carry, r);
  if (r._Alloc < r._N) std::printf("Alloc problem in ShortMulAddSmallInt\n");
}

void PairedMulAddLoose(double* d, int32_t n, double m, double add) {
  if (m < 1 || m > ShortLimit || add < 0 || add >= SmallIntBase)
    FatalError("Problem in PairedMulAddLoose, m=%g add=%g\n", m, add);
  // x = v m (+ add) is an integer below 1.003 10^15 + 10^6 < 2^51 in
  // magnitude, so the nearest-integer shift rounds x / B; the rounded
  // inverse moves the quotient by far less than a half, so that x = r0 +
  // B q1 with |r0| <= B / 2, and likewise q1 = r1 + B r2 with |r1| <= B / 2
  // and |r2| below 1003. Limb i takes r0 of its own product, r1 of the one
  // below and r2 of the one below that: at most B + 1003 in magnitude. Every
  // step is exact, so the limbs are the same whatever the order of the sums.
  const __m128d vm = _mm_set1_pd(m), inv = _mm_set1_pd(InvBase), base = _mm_set1_pd(SmallIntBase);
  const __m128d shift = _mm_set1_pd(carry_pass::RoundingShift);
  __m128d r1Below = _mm_setzero_pd(), r2Below = _mm_setzero_pd(), r2Second = _mm_setzero_pd();
  for (int32_t i = 0; i < n; i++) {
    __m128d x = _mm_mul_pd(_mm_loadu_pd(d + 2 * i), vm);
    if (i == 0) x = _mm_add_pd(x, _mm_set_pd(0.0, add));
    const __m128d q1 = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(x, inv), shift), shift);
    const __m128d r0 = _mm_sub_pd(x, _mm_mul_pd(q1, base));
    const __m128d r2 = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(q1, inv), shift), shift);
    const __m128d r1 = _mm_sub_pd(q1, _mm_mul_pd(r2, base));
    _mm_storeu_pd(d + 2 * i, _mm_add_pd(_mm_add_pd(r0, r1Below), r2Second));
    r2Second = r2Below;
    r2Below = r2;
    r1Below = r1;
  }
  _mm_storeu_pd(d + 2 * n, _mm_add_pd(r1Below, r2Second));
  _mm_storeu_pd(d + 2 * n + 2, r2Below);
}

namespace {
// Limb i of x times m = mh 10^6 + ml, x_i ml + x_(i-1) mh, for i < n with
// AVX2; returns x_(n-1). The limbs are stored four at a time and the last
// one to three as a pair and one, the widths in which the split pass reads
// them next: a wide load over narrower stores would wait for them to reach
// the cache. out may be x (each group is read before it is written).
__attribute__((target("avx2"))) double WideLongShortLimbs(const double* x, int32_t n, double ml, double mh,
                                                          double* out) {
  const __m256d low = _mm256_set1_pd(ml), high = _mm256_set1_pd(mh);
  __m256d before = _mm256_setzero_pd();
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d v = _mm256_loadu_pd(x + i);
    _mm256_storeu_pd(out + i, _mm256_add_pd(_mm256_mul_pd(v, low), _mm256_mul_pd(UpOne(v, before), high)));
    before = v;
  }
  double lanes[4];
  _mm256_storeu_pd(lanes, before);
  double below = i > 0 ? lanes[3] : 0.0;
  if (i + 2 <= n) {
    const double x0 = x[i], x1 = x[i + 1];
    _mm_storeu_pd(out + i, _mm_set_pd(x1 * ml + x0 * mh, x0 * ml + below * mh));
    below = x1;
    i += 2;
  }
  if (i < n) {
    const double v = x[i];
    out[i] = v * ml + below * mh;
    below = v;
  }
  return below;
}
}  // namespace

void LongShortMulSmallInt(const SmallInt& a, double m, SmallInt& r) {
  // m = mh 10^6 + ml: limb i of the product is x_i ml + x_(i-1) mh, each
  // half times a limb exact, and x_(n-1) mh joins the carry out of the top.
  const double mh = std::floor(m * InvBase);
  const double ml = m - mh * SmallIntBase;
  const int32_t n = a._N;
  const double* x = a._Digits;
  double* out = r._Digits;
  if (fftk::ActiveVectorPath() == fftk::VectorPath::AVX2) {
    const double top = WideLongShortLimbs(x, n, ml, mh, out);
    const double carry = carry_pass::NormaliseLimbs(out, n, SmallIntBase, InvBase) + top * mh;
    r._N = n;
    AppendCarry(carry, r);
    if (r._Alloc < r._N) std::printf("Alloc problem in ShortMulSmallInt\n");
    return;
  }
  const __m128d high = _mm_set1_pd(mh), low = _mm_set1_pd(ml);
  __m128d previous = _mm_setzero_pd();  // its high lane holds x_(i-1)
  int32_t i = 0;
  for (; i + 2 <= n; i += 2) {  // both limbs read before out may overwrite them
    const __m128d v = _mm_loadu_pd(x + i);
    const __m128d below = _mm_shuffle_pd(previous, v, 1);
    _mm_storeu_pd(out + i, _mm_add_pd(_mm_mul_pd(v, low), _mm_mul_pd(below, high)));
    previous = v;
  }
  double top = _mm_cvtsd_f64(_mm_unpackhi_pd(previous, previous));
  if (i < n) {
    const double v = x[i];
    out[i] = v * ml + top * mh;
    top = v;
  }
  const double carry = carry_pass::NormaliseLimbs(out, n, SmallIntBase, InvBase) + top * mh;
  r._N = n;
  AppendCarry(carry, r);
  if (r._Alloc < r._N) std::printf("Alloc problem in ShortMulSmallInt\n");
}

namespace {
// The running state of a short division from the top limb down: one quotient
// digit per limb, the remainder carried into the next limb.
struct ShortDivision {
  double m, inv, rem;
  explicit ShortDivision(double divisor) : m(divisor), inv(1.0 / divisor), rem(0.0) {}

  // The quotient digit of a limb above limb 0.
  double Digit(double x) {
    const double c = rem * SmallIntBase + x;
    // floor(c / m) as the integer nearest c / m - 1/2 (0 <= c / m < 10^6),
    // by the rounding of a sum at 1.5 2^52: shorter on the remainder chain
    // than a floor through the integer unit.
    double q = ((inv * c - 0.5) + carry_pass::RoundingShift) - carry_pass::RoundingShift;
    rem = c - m * q;
    // inv is rounded and a c / m that is an integer rounds to either side,
    // so q may miss by one where c is a multiple of m; settle the digit
    // here, or the next limb would receive a remainder of m or more and a
    // quotient limb of 10^6.
    if (rem >= m) {
      q += 1.0;
      rem -= m;
    } else if (rem < 0.0) {
      q -= 1.0;
      rem += m;
    }
    return q;
  }

  // The digit of limb 0; its remainder is what the division leaves.
  double LastDigit(double x) {
    const double c = rem * SmallIntBase + x;
    const double q = std::trunc(inv * c + 0.1);
    rem = c - m * q;
    return q;
  }
};
}  // namespace

void ShortDivSmallInt(const SmallInt& a, double m, SmallInt& r) {
  if (m > ShortLimit) {
    LongShortDivSmallInt(a, m, r);
    return;
  }
  const int32_t n = a._N;
  const double* x = a._Digits;
  double* out = r._Digits;
  r._N = n;
  ShortDivision d(m);
  for (int32_t i = n - 1; i >= 1; i--) out[i] = d.Digit(x[i]);
  out[0] = d.LastDigit(x[0]);
  TrimSmallInt(r);
  if (d.rem != 0.0) std::printf("Carry is not zero in ShortDivSmallInt\n");
}

void TripleShortDivSmallInt(const SmallInt& a, double m1, double m2, double m3, SmallInt& r) {
  if (m1 > ShortLimit || m2 > ShortLimit || m3 > ShortLimit) {
    ShortDivSmallInt(a, m1, r);
    ShortDivSmallInt(r, m2, r);
    ShortDivSmallInt(r, m3, r);
    return;
  }
  // Each digit of a quotient goes on to the next division as soon as it is
  // known, so the three remainder chains, each a floor and two products
  // long, run side by side instead of one after the other. The digits are
  // those of the three divisions in turn: the zero digits on top that the
  // trim between them would drop give zero digits with a zero remainder.
  const int32_t n = a._N;
  const double* x = a._Digits;
  double* out = r._Digits;
  r._N = n;
  ShortDivision d1(m1), d2(m2), d3(m3);
  for (int32_t i = n - 1; i >= 1; i--) out[i] = d3.Digit(d2.Digit(d1.Digit(x[i])));
  out[0] = d3.LastDigit(d2.LastDigit(d1.LastDigit(x[0])));
  TrimSmallInt(r);
  for (const ShortDivision* d : {&d1, &d2, &d3})
    if (d->rem != 0.0) std::printf("Carry is not zero in ShortDivSmallInt\n");
}

void LongShortDivSmallInt(const SmallInt& a, double m, SmallInt& r) {
  // A remainder times 10^6 would not be exact here; split the remainder at
  // 10^9 and write 10^15 = K m + R15, so that every term stays below 2^53.
  const double K = std::floor(1e15 / m);
  const double R15 = 1e15 - m * K;
  const double inv = 1.0 / m;
  const int32_t n = a._N;
  const double* x = a._Digits;
  double* out = r._Digits;
  r._N = n;
  double rem = 0.0;
  for (int32_t i = n - 1; i >= 1; i--) {
    double hr = std::floor(rem * 1e-9);
    double lr = rem - hr * 1e9;
    double c = R15 * hr + (lr * SmallIntBase + x[i]);
    double q = std::floor(c * inv);
    rem = c - q * m;
    if (rem >= m) {  // as in ShortDivSmallInt: keep the digit in range
      q += 1.0;
      rem -= m;
    } else if (rem < 0.0) {
      q -= 1.0;
      rem += m;
    }
    out[i] = q + hr * K;
  }
  double hr = std::floor(rem * 1e-9);
  double lr = rem - hr * 1e9;
  double c = R15 * hr + (lr * SmallIntBase + x[0]);
  double q = std::floor(c * inv + 0.1);
  out[0] = q + hr * K;
  rem = c - q * m;
  TrimSmallInt(r);
  if (rem != 0.0) std::printf("Carry is not zero in LongShortDivSmallInt\n");
}

void MulSmallInt(SmallIntWork& w, const SmallInt& a, const SmallInt& b, SmallInt& r) {
  if (StrippedProduct(w, a, b, r)) return;
  ColumnProduct(w, a, b, r);
}

void MulSmallInt(const SmallInt& a, const SmallInt& b, SmallInt& r) {
  SmallIntWork w;
  MulSmallInt(w, a, b, r);
}

void SmallIntToBigInt(const SmallInt& s, BigInt& x) {
  const int32_t n = s._N;
  const double* d = s._Digits;
  const int32_t nx = (n + 1) / 2;
  x._N = nx;
  for (int32_t k = 0; k + 1 < nx; k++) x._Digits[k] = SmallIntBase * d[2 * k + 1] + d[2 * k];
  double top = d[2 * (nx - 1)];
  if (n % 2 == 0) top += SmallIntBase * d[n - 1];
  x._Digits[nx - 1] = top;
  x._Offset = 0;
}
