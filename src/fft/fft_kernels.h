// The transforms of fft.cpp, written once for a vector of W doubles and
// compiled twice: with W = 2 for plain SSE2 and with W = 4 in an AVX2 region
// chosen at run time (neither uses FMA: the build forbids contraction). Every
// lane performs the same IEEE operations in the same order in both widths, so
// the two give bit-identical spectra and outputs.
//
// Included without FFTK_NS (tests, fft.cpp itself) this header only declares
// the choice of the vector width. fft.cpp includes it again with FFTK_NS and
// FFTK_WIDTH defined, once per width, after the FFTState.
//
// Every sub-transform works on "elements" of eight doubles holding four
// independent complex sequences that share one twiddle: split into 4 / W
// halves of [W real parts | W imaginary parts] (SSE2: [re0 re1 | im0 im1 |
// re2 re3 | im2 im3], AVX2: [re0 re1 re2 re3 | im0 im1 im2 im3]). Eight
// adjacent columns (or four rows) of the matrix fill one element, so an
// element is one 64-byte cache line and a butterfly needs no shuffles.
#ifndef TORVEX_FFT_KERNELS_DISPATCH
#define TORVEX_FFT_KERNELS_DISPATCH
namespace fftk {
// The vector width of the transforms: AVX2 where the processor has it.
enum class VectorPath { SSE2, AVX2 };
VectorPath ActiveVectorPath();
// Forces a path (tests compare the two); returns false if the processor
// cannot run it, in which case nothing changes.
bool SelectVectorPath(VectorPath path);
// Column transforms of this many rows and more are split between the column
// and the row passes (see the split column transforms below); tests lower it
// to cover the split at small lengths. At least 16.
int32_t SplitColumnRows();
void SetSplitColumnRows(int32_t rows);
// ForwardFFT of x[0 .. L) when only x[0 .. count) can be non-zero: the rest
// is taken as zero and never read (nor written before the transform).
void ForwardFFTOfFirst(double* x, int32_t L, int64_t count);
}  // namespace fftk
#endif

#ifdef FFTK_NS
// Loops over the halves, lanes and groups of a few vectors run a fixed small
// number of times: unrolled, their vectors and twiddles stay in registers.
#ifndef FFTK_UNROLL
#define FFTK_UNROLL _Pragma("GCC unroll 16")
#endif
namespace FFTK_NS {

// ------------------------------------------------------------ primitives

typedef double D2 __attribute__((vector_size(16), __may_alias__));
typedef double D2U __attribute__((vector_size(16), __may_alias__, aligned(8)));
typedef long long I2 __attribute__((vector_size(16)));
inline D2 Ld2(const double* p) { return *reinterpret_cast<const D2U*>(p); }
inline void St2(double* p, D2 v) { *reinterpret_cast<D2U*>(p) = v; }
inline D2 Lo2(D2 a, D2 b) { return __builtin_shuffle(a, b, I2{0, 2}); }
inline D2 Hi2(D2 a, D2 b) { return __builtin_shuffle(a, b, I2{1, 3}); }

#if FFTK_WIDTH == 2
constexpr int W = 2;
typedef D2 V;
typedef D2U VU;
typedef I2 VI;
inline V Splat(double x) { return V{x, x}; }
#elif FFTK_WIDTH == 4
constexpr int W = 4;
typedef double V __attribute__((vector_size(32), __may_alias__));
typedef double VU __attribute__((vector_size(32), __may_alias__, aligned(8)));
typedef long long VI __attribute__((vector_size(32)));
inline V Splat(double x) { return V{x, x, x, x}; }
#else
#error "FFTK_WIDTH must be 2 or 4"
#endif

constexpr int kElement = 8;  // doubles per element
constexpr int H = 4 / W;     // split halves per element
inline V Ld(const double* p) { return *reinterpret_cast<const V*>(p); }
inline void St(double* p, V v) { *reinterpret_cast<V*>(p) = v; }
inline V LdU(const double* p) { return *reinterpret_cast<const VU*>(p); }
inline void StU(double* p, V v) { *reinterpret_cast<VU*>(p) = v; }

// Eight matrix columns p[0..8) and the half h of an element. The four
// sequences pair column c with column c + 2 (c = 0, 1, 4, 5) as real and
// imaginary part. ColStore writes a to the columns of the real parts and b
// to those of the imaginary parts.
#if FFTK_WIDTH == 2
inline void ColLoad(const double* p, int h, V& re, V& im) {
  re = LdU(p + 4 * h);
  im = LdU(p + 4 * h + 2);
}
inline void ColStore(double* p, int h, V a, V b) {
  StU(p + 4 * h, a);
  StU(p + 4 * h + 2, b);
}
#else
inline void ColLoad(const double* p, int, V& re, V& im) {
  V t0 = LdU(p), t1 = LdU(p + 4);
  re = __builtin_shuffle(t0, t1, VI{0, 1, 4, 5});
  im = __builtin_shuffle(t0, t1, VI{2, 3, 6, 7});
}
inline void ColStore(double* p, int, V a, V b) {
  StU(p, __builtin_shuffle(a, b, VI{0, 1, 4, 5}));
  StU(p + 4, __builtin_shuffle(a, b, VI{2, 3, 6, 7}));
}
#endif

// Row elements: the lanes of half h are the rows W h .. W h + W - 1 of the
// four rows a row transform takes. TransposeIn gives, for the W columns m ..
// m + W - 1 of W rows (a null row reads as zeros), one vector per column with
// a lane per row; TransposeOut is its inverse (a null row is not written).
#if FFTK_WIDTH == 2
template <bool MayBeNull>
inline void TransposeIn(const double* const* rows, int64_t m, V* out) {
  V a = !MayBeNull || rows[0] ? LdU(rows[0] + m) : Splat(0.0);
  V b = !MayBeNull || rows[1] ? LdU(rows[1] + m) : Splat(0.0);
  out[0] = Lo2(a, b);
  out[1] = Hi2(a, b);
}
template <bool MayBeNull>
inline void TransposeOut(const V* in, double* const* rows, int64_t m) {
  if (!MayBeNull || rows[0]) StU(rows[0] + m, Lo2(in[0], in[1]));
  if (!MayBeNull || rows[1]) StU(rows[1] + m, Hi2(in[0], in[1]));
}
// The element of one column from the complex values (re, im) of its four rows.
inline void RowElement(double* e, D2 u0, D2 u1, D2 u2, D2 u3) {
  St(e, Lo2(u0, u1));
  St(e + 2, Hi2(u0, u1));
  St(e + 4, Lo2(u2, u3));
  St(e + 6, Hi2(u2, u3));
}
// The complex value (re, im) of each of the four rows of an element.
inline void RowValues(const double* e, double* const* out, int64_t pos) {
  V ar = Ld(e), ai = Ld(e + 2), br = Ld(e + 4), bi = Ld(e + 6);
  St2(out[0] + pos, Lo2(ar, ai));
  St2(out[1] + pos, Hi2(ar, ai));
  St2(out[2] + pos, Lo2(br, bi));
  St2(out[3] + pos, Hi2(br, bi));
}
#else
inline void Transpose4(V a0, V a1, V a2, V a3, V* out) {
  V t0 = __builtin_shuffle(a0, a1, VI{0, 4, 2, 6});
  V t1 = __builtin_shuffle(a0, a1, VI{1, 5, 3, 7});
  V t2 = __builtin_shuffle(a2, a3, VI{0, 4, 2, 6});
  V t3 = __builtin_shuffle(a2, a3, VI{1, 5, 3, 7});
  out[0] = __builtin_shuffle(t0, t2, VI{0, 1, 4, 5});
  out[1] = __builtin_shuffle(t1, t3, VI{0, 1, 4, 5});
  out[2] = __builtin_shuffle(t0, t2, VI{2, 3, 6, 7});
  out[3] = __builtin_shuffle(t1, t3, VI{2, 3, 6, 7});
}
template <bool MayBeNull>
inline void TransposeIn(const double* const* rows, int64_t m, V* out) {
  V a[4];
  FFTK_UNROLL
  for (int k = 0; k < 4; k++) a[k] = !MayBeNull || rows[k] ? LdU(rows[k] + m) : Splat(0.0);
  Transpose4(a[0], a[1], a[2], a[3], out);
}
template <bool MayBeNull>
inline void TransposeOut(const V* in, double* const* rows, int64_t m) {
  V t[4];
  Transpose4(in[0], in[1], in[2], in[3], t);
  FFTK_UNROLL
  for (int k = 0; k < 4; k++)
    if (!MayBeNull || rows[k]) StU(rows[k] + m, t[k]);
}
inline V Join(D2 lo, D2 hi) { return V{lo[0], lo[1], hi[0], hi[1]}; }
inline void RowElement(double* e, D2 u0, D2 u1, D2 u2, D2 u3) {
  St(e, Join(Lo2(u0, u1), Lo2(u2, u3)));
  St(e + 4, Join(Hi2(u0, u1), Hi2(u2, u3)));
}
inline void RowValues(const double* e, double* const* out, int64_t pos) {
  V re = Ld(e), im = Ld(e + 4);
  V lo = __builtin_shuffle(re, im, VI{0, 4, 2, 6});  // rows 0 and 2
  V hi = __builtin_shuffle(re, im, VI{1, 5, 3, 7});  // rows 1 and 3
  St2(out[0] + pos, D2{lo[0], lo[1]});
  St2(out[2] + pos, D2{lo[2], lo[3]});
  St2(out[1] + pos, D2{hi[0], hi[1]});
  St2(out[3] + pos, D2{hi[2], hi[3]});
}
#endif

// ---------------------------------------------------------------- kernels

// One radix-4 butterfly on split vectors (r, i) of four inputs a quarter
// block apart, in place. S = +1: exp(+i ...) transform, S = -1: its
// conjugate. Outputs in the order of two radix-2 DIF stages (k mod 4 = 0, 2,
// 1, 3), so a full pass sequence leaves the result in bit-reversed order.
template <int S, bool Twiddled>
inline void Butterfly4V(V& ar, V& ai, V& br, V& bi, V& cr, V& ci, V& dr, V& di, V w1r, V w1i, V w2r,
                        V w2i, V w3r, V w3i) {
  V t0r = ar + cr, t0i = ai + ci;
  V t1r = ar - cr, t1i = ai - ci;
  V t2r = br + dr, t2i = bi + di;
  V t3r = br - dr, t3i = bi - di;
  ar = t0r + t2r;
  ai = t0i + t2i;
  V y2r = t0r - t2r, y2i = t0i - t2i;
  V y1r, y1i, y3r, y3i;
  if (S > 0) {  // t1 +- i t3
    y1r = t1r - t3i;
    y1i = t1i + t3r;
    y3r = t1r + t3i;
    y3i = t1i - t3r;
  } else {
    y1r = t1r + t3i;
    y1i = t1i - t3r;
    y3r = t1r - t3i;
    y3i = t1i + t3r;
  }
  if (Twiddled) {
    br = y2r * w2r - y2i * w2i;
    bi = y2r * w2i + y2i * w2r;
    cr = y1r * w1r - y1i * w1i;
    ci = y1r * w1i + y1i * w1r;
    dr = y3r * w3r - y3i * w3i;
    di = y3r * w3i + y3i * w3r;
  } else {
    br = y2r;
    bi = y2i;
    cr = y1r;
    ci = y1i;
    dr = y3r;
    di = y3i;
  }
}

// The same on one split half (re at p, im at p + W) of four elements.
template <int S, bool Twiddled>
inline void Butterfly4(double* p0, double* p1, double* p2, double* p3, V w1r, V w1i, V w2r, V w2i,
                       V w3r, V w3i) {
  V ar = Ld(p0), ai = Ld(p0 + W);
  V br = Ld(p1), bi = Ld(p1 + W);
  V cr = Ld(p2), ci = Ld(p2 + W);
  V dr = Ld(p3), di = Ld(p3 + W);
  Butterfly4V<S, Twiddled>(ar, ai, br, bi, cr, ci, dr, di, w1r, w1i, w2r, w2i, w3r, w3i);
  St(p0, ar);
  St(p0 + W, ai);
  St(p1, br);
  St(p1 + W, bi);
  St(p2, cr);
  St(p2 + W, ci);
  St(p3, dr);
  St(p3 + W, di);
}

// The twiddles exp(S i pi k / h), k = j, 2j, 3j, from the table of size h
// (h complex entries, exp(i pi k / h) for k < h); entries past h are the
// negated ones of k - h.
struct Twiddles3 {
  V w1r, w1i, w2r, w2i, w3r, w3i;
};
template <int S>
inline Twiddles3 LoadTwiddles3(const double* table, int32_t h, int32_t j) {
  Twiddles3 w;
  w.w1r = Splat(table[2 * j]);
  w.w1i = Splat(S * table[2 * j + 1]);
  w.w2r = Splat(table[4 * j]);
  w.w2i = Splat(S * table[4 * j + 1]);
  int32_t k = 3 * j;
  if (k < h) {
    w.w3r = Splat(table[2 * k]);
    w.w3i = Splat(S * table[2 * k + 1]);
  } else {
    k -= h;
    w.w3r = Splat(-table[2 * k]);
    w.w3i = Splat(-S * table[2 * k + 1]);
  }
  return w;
}

// One radix-4 pass of block size s over n elements at x; table is the
// twiddle table of size s / 2.
template <int S>
void Radix4Pass(double* x, int32_t n, int32_t s, const double* table) {
  const int32_t q = s / 4;
  const int64_t dq = int64_t(q) * kElement;
  const V one = Splat(1.0), zero = Splat(0.0);
  // Twiddle index outermost: each twiddle set is loaded and broadcast once
  // for all the blocks of the pass.
  for (int32_t b = 0; b < n; b += s) {
    double* p = x + int64_t(b) * kElement;
    FFTK_UNROLL
    for (int half = 0; half < kElement; half += 2 * W)
      Butterfly4<S, false>(p + half, p + dq + half, p + 2 * dq + half, p + 3 * dq + half, one, zero,
                           one, zero, one, zero);
  }
  for (int32_t j = 1; j < q; j++) {
    Twiddles3 w = LoadTwiddles3<S>(table, s / 2, j);
    for (int32_t b = 0; b < n; b += s) {
      double* pj = x + (int64_t(b) + j) * kElement;
      FFTK_UNROLL
      for (int half = 0; half < kElement; half += 2 * W)
        Butterfly4<S, true>(pj + half, pj + dq + half, pj + 2 * dq + half, pj + 3 * dq + half, w.w1r,
                            w.w1i, w.w2r, w.w2i, w.w3r, w.w3i);
    }
  }
}

// The last radix-2 pass (block size 2) when log2 of the size is odd.
inline void Radix2Last(double* x, int32_t n) {
  for (int32_t b = 0; b < n; b += 2) {
    double* p = x + int64_t(b) * kElement;
    FFTK_UNROLL
    for (int k = 0; k < kElement; k += W) {
      V a = Ld(p + k), c = Ld(p + kElement + k);
      St(p + k, a + c);
      St(p + kElement + k, a - c);
    }
  }
}

// Blocks of at most this many elements (16 KB) are finished pass after pass
// while they sit in the first-level cache.
constexpr int32_t kBlockElements = 256;

// The twiddle table of size h: exp(i pi k / h) for k < h.
inline const double* TwiddleTable(int32_t h) {
  return FFTState.Twiddle + 4 * int64_t(FFTState.T) - 4 * int64_t(h);
}

// Element offsets (in doubles) of the frequencies in the output of a
// sub-transform of n points: frequency k sits at the bit-reversal of k.
struct Positions {
  const int32_t* table;
  int32_t stride;
  explicit Positions(int32_t n) : table(FFTState.BitReverse), stride(2 * FFTState.T / n) {}
  int64_t operator()(int32_t k) const { return int64_t(table[int64_t(k) * stride]) * kElement; }
};

// The radix-4 passes of block sizes s, s/4, ... (and a last radix-2 pass when
// log2 s is odd) over n elements, depth first below kBlockElements.
template <int S>
void Stages(double* x, int32_t n, int32_t s) {
  while (s >= 4 && s > kBlockElements) {
    Radix4Pass<S>(x, n, s, TwiddleTable(s / 2));
    s /= 4;
  }
  for (int32_t b = 0; b < n; b += s) {
    double* block = x + int64_t(b) * kElement;
    int32_t t = s;
    for (; t >= 4; t /= 4) Radix4Pass<S>(block, s, t, TwiddleTable(t / 2));
    if (t == 2) Radix2Last(block, s);
  }
}

// The limbs a run of n pieces starting at phase P reaches: the limb of its
// last piece, and the next one when that piece has a part above the limb.
constexpr int RunLimbs(int P, int n) { return (P + n - 1) / 3 + 1 + ((P + n - 1) % 3 != 0 ? 1 : 0); }
constexpr int MostRunLimbs(int n) {
  return RunLimbs(0, n) > RunLimbs(1, n) ? (RunLimbs(0, n) > RunLimbs(2, n) ? RunLimbs(0, n) : RunLimbs(2, n))
                                         : (RunLimbs(1, n) > RunLimbs(2, n) ? RunLimbs(1, n) : RunLimbs(2, n));
}
// Zeros kept after the outputs of a row: the deposit reads whole vectors of
// limbs past a run's end (at most 3 (W - 1) + 2 pieces).
constexpr int kRunPad = 16;

// Rows ahead at which the column passes fetch the lines they will need.
constexpr int32_t kAhead = 16;
// Output rows ahead at which the inverse fetches the limbs of its deposits.
constexpr int32_t kDepositAhead = 16;

// Twiddles exp(+i a m) of the W matrix rows of one half side by side, by the
// rotation recurrence: re-seeded by a direct cosine and sine at every column
// index divisible by 128, rotated by the angle a after every column. The
// rotation by (cos a, sin a) is written w + w ((cos a - 1) + i sin a), with
// cos a - 1 = -2 sin^2(a/2) held to full relative precision: for the small
// angles of the middle step this keeps the drift over 128 steps near that of
// the direct cosines (the plain product with a rounded cos a drifts about ten
// times more, which costs the largest transforms most of their margin).
constexpr int32_t kSeedEvery = 128;

struct RowTwiddles {
  double a[W];
  V cm, s;   // cos a - 1, sin a
  V wr, wi;  // exp(i a m) of the current column m
  void Start(const double* angles) {
    FFTK_UNROLL
    for (int i = 0; i < W; i++) {
      a[i] = angles[i];
      // One sine and cosine of the half angle give both parts of the rotation.
      double sh = std::sin(0.5 * a[i]), ch = std::cos(0.5 * a[i]);
      cm[i] = -2.0 * sh * sh;
      s[i] = 2.0 * sh * ch;
    }
    wr = Splat(1.0);
    wi = Splat(0.0);
  }
  void Seed(int32_t m) {
    if (m == 0) {  // cos 0 and sin 0, exactly
      wr = Splat(1.0);
      wi = Splat(0.0);
      return;
    }
    FFTK_UNROLL
    for (int i = 0; i < W; i++) {
      wr[i] = std::cos(m * a[i]);
      wi[i] = std::sin(m * a[i]);
    }
  }
  void Rotate() {
    V dr = wr * cm - wi * s;
    V di = wr * s + wi * cm;
    wr = wr + dr;
    wi = wi + di;
  }
};

// ---------------------------------------------------------------- columns
//
// The column passes walk the matrix down its columns, a whole row (2^k
// doubles) apart at every step. Lines that far apart share a handful of
// cache sets, so nothing of a column block survives until the next block,
// and every row step costs a miss. A walk over G adjacent groups of eight
// columns turns each row step into G consecutive lines, which the memory
// streams much better than single lines (a strided copy of an 8 MB matrix
// takes about 2.7 times longer one line per row than four lines per row).
// Every group keeps its own 2R-element buffer: the column buffer holds one,
// the row buffer (idle during the column passes) the others.

constexpr int kMaxGroups = 4;

inline double* Align64(double* p) {
  uintptr_t u = (reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t(63);
  return reinterpret_cast<double*>(u);
}

// The group buffers for columns of 2R values; returns how many fit.
inline int ColumnGroupBuffers(int32_t R, double** buffers) {
  const FFTStateRecord& f = FFTState;
  const int64_t need = 2 * int64_t(R) * kElement;
  int count = 0;
  buffers[count++] = Align64(f.ColumnBuffer);  // 16T + 47 doubles: one always fits
  double* const end = f.RowBuffer + 32 * int64_t(f.T);
  for (double* p = Align64(f.RowBuffer); p + need <= end && count < kMaxGroups; p += need) buffers[count++] = p;
  return count;
}

// The first radix-4 pass of the forward column transforms, fused with the
// gather: butterfly j of a block of 4q elements has only two non-zero
// inputs, a (row segment pa) and b (pb), and its outputs go to elements j,
// j + q, j + 2q and j + 3q of each group buffer. A null pointer stands for a
// row of zeros (past the end of the input), which is never read: with b = 0
// the butterfly passes a on, times the twiddles (the pieces it gets are
// never -0, so a + 0 and a - 0 are a itself).
template <int G>
inline void FirstPass(const double* pa, const double* pb, const Twiddles3& w, double* const* cbs, int32_t j,
                      int32_t q) {
  FFTK_UNROLL
  for (int g = 0; g < G; g++) {
    double* e0 = cbs[g] + int64_t(j) * kElement;
    double* e1 = e0 + int64_t(q) * kElement;
    double* e2 = e1 + int64_t(q) * kElement;
    double* e3 = e2 + int64_t(q) * kElement;
    FFTK_UNROLL
    for (int h = 0; h < H; h++) {
      const int o = 2 * W * h;
      if (pa == nullptr) {
        const V zero = Splat(0.0);
        St(e0 + o, zero);
        St(e0 + o + W, zero);
        St(e1 + o, zero);
        St(e1 + o + W, zero);
        St(e2 + o, zero);
        St(e2 + o + W, zero);
        St(e3 + o, zero);
        St(e3 + o + W, zero);
        continue;
      }
      V ar, ai;
      ColLoad(pa + 8 * g, h, ar, ai);
      if (pb == nullptr) {
        St(e0 + o, ar);
        St(e0 + o + W, ai);
        St(e1 + o, ar * w.w2r - ai * w.w2i);
        St(e1 + o + W, ar * w.w2i + ai * w.w2r);
        St(e2 + o, ar * w.w1r - ai * w.w1i);
        St(e2 + o + W, ar * w.w1i + ai * w.w1r);
        St(e3 + o, ar * w.w3r - ai * w.w3i);
        St(e3 + o + W, ar * w.w3i + ai * w.w3r);
        continue;
      }
      V br, bi;
      ColLoad(pb + 8 * g, h, br, bi);
      St(e0 + o, ar + br);
      St(e0 + o + W, ai + bi);
      V y2r = ar - br, y2i = ai - bi;
      St(e1 + o, y2r * w.w2r - y2i * w.w2i);
      St(e1 + o + W, y2r * w.w2i + y2i * w.w2r);
      V y1r = ar - bi, y1i = ai + br;  // a + i b
      St(e2 + o, y1r * w.w1r - y1i * w.w1i);
      St(e2 + o + W, y1r * w.w1i + y1i * w.w1r);
      V y3r = ar + bi, y3i = ai - br;  // a - i b
      St(e3 + o, y3r * w.w3r - y3i * w.w3i);
      St(e3 + o + W, y3r * w.w3i + y3i * w.w3r);
    }
  }
}

// Forward column transforms of the G groups of columns m0 .. m0 + 8G - 1:
// the 2R-point real transforms of the R values of each column (R zeros
// implied), written back as the packed spectra Y[0], Y[1] (re, im), ...,
// Y[R] down the 2R rows.
template <int G>
void ForwardColumns(double* x, int32_t R, int32_t C, int32_t m0, double* const* cbs, int32_t rows) {
  const int32_t n = 2 * R, q = R / 2;
  const double* tw = TwiddleTable(R);  // exp(i pi k / R)
  // First radix-4 pass fused with the gather: of the four inputs of each
  // butterfly only a = row j and b = row j + R/2 are non-zero (and of
  // those, only the first `rows` rows of the matrix).
  for (int32_t j = 0; j < q; j++) {
    const double* pa = j < rows ? x + int64_t(j) * C + m0 : nullptr;
    const double* pb = j + q < rows ? x + int64_t(j + q) * C + m0 : nullptr;
    // The lines are a whole row apart, which the hardware does not foresee:
    // fetch the rows a few steps ahead.
    if (j + kAhead < rows) {
      FFTK_UNROLL
      for (int g = 0; g < G; g++) __builtin_prefetch(pa + kAhead * int64_t(C) + 8 * g);
      if (j + q + kAhead < rows)
        FFTK_UNROLL
        for (int g = 0; g < G; g++) __builtin_prefetch(pb + kAhead * int64_t(C) + 8 * g);
    }
    FirstPass<G>(pa, pb, LoadTwiddles3<1>(tw, R, j), cbs, j, q);
  }
  FFTK_UNROLL
  for (int g = 0; g < G; g++) Stages<1>(cbs[g], n, q);

  // Separation: F = Ya + i Yb gives Ya[r] = (F[r] + conj F[2R-r]) / 2 and
  // Yb[r] = (F[r] - conj F[2R-r]) / 2i, Ya in the columns of the real parts
  // and Yb in those of the imaginary parts.
  const V half = Splat(0.5);
  const Positions at(n);
  FFTK_UNROLL
  for (int g = 0; g < G; g++) {
    const double* f0 = cbs[g] + at(0);
    const double* fR = cbs[g] + at(R);
    double* out0 = x + m0 + 8 * g;
    double* outR = x + int64_t(2 * R - 1) * C + m0 + 8 * g;
    FFTK_UNROLL
    for (int h = 0; h < H; h++) {
      const int o = 2 * W * h;
      ColStore(out0, h, Ld(f0 + o), Ld(f0 + o + W));
      ColStore(outR, h, Ld(fR + o), Ld(fR + o + W));
    }
  }
  for (int32_t r = 1; r < R; r++) {
    double* re = x + int64_t(2 * r - 1) * C + m0;
    double* im = re + C;
    // The rows from R on were not read by the gather: have them on their
    // way before they are written.
    if (r + kAhead < R && 2 * (r + kAhead) - 1 >= R) {
      FFTK_UNROLL
      for (int g = 0; g < G; g++) {
        __builtin_prefetch(re + 2 * kAhead * int64_t(C) + 8 * g, 1);
        __builtin_prefetch(im + 2 * kAhead * int64_t(C) + 8 * g, 1);
      }
    }
    FFTK_UNROLL
    for (int g = 0; g < G; g++) {
      const double* f = cbs[g] + at(r);
      const double* gg = cbs[g] + at(n - r);
      FFTK_UNROLL
      for (int h = 0; h < H; h++) {
        const int o = 2 * W * h;
        V fr = Ld(f + o), fi = Ld(f + o + W), gr = Ld(gg + o), gi = Ld(gg + o + W);
        ColStore(re + 8 * g, h, half * (fr + gr), half * (fi + gi));
        ColStore(im + 8 * g, h, half * (fi - gi), half * (gr - fr));
      }
    }
  }
}

// Inverse column transforms of the G groups of columns m0 .. m0 + 8G - 1:
// the 2R real outputs of each column from its packed spectrum, handed row by
// row to the sink.
template <int G, class Sink>
void InverseColumns(const double* x, int32_t R, int32_t C, int32_t m0, double* const* cbs, double scale,
                    Sink& sink) {
  const int32_t n = 2 * R;
  // Gather F = Ya + i Yb over all 2R frequencies, the upper half from the
  // conjugate symmetry of the real columns.
  FFTK_UNROLL
  for (int g = 0; g < G; g++) {
    const double* p0 = x + m0 + 8 * g;
    const double* pR = x + int64_t(2 * R - 1) * C + m0 + 8 * g;
    double* e0 = cbs[g];
    double* eR = cbs[g] + int64_t(R) * kElement;
    FFTK_UNROLL
    for (int h = 0; h < H; h++) {
      const int o = 2 * W * h;
      V re, im;
      ColLoad(p0, h, re, im);
      St(e0 + o, re);
      St(e0 + o + W, im);
      ColLoad(pR, h, re, im);
      St(eR + o, re);
      St(eR + o + W, im);
    }
  }
  for (int32_t r = 1; r < R; r++) {
    const double* P = x + int64_t(2 * r - 1) * C + m0;
    const double* Q = P + C;
    if (r + kAhead < R) {
      FFTK_UNROLL
      for (int g = 0; g < G; g++) {
        __builtin_prefetch(P + 2 * kAhead * int64_t(C) + 8 * g);
        __builtin_prefetch(Q + 2 * kAhead * int64_t(C) + 8 * g);
      }
    }
    FFTK_UNROLL
    for (int g = 0; g < G; g++) {
      double* e = cbs[g] + int64_t(r) * kElement;
      double* ge = cbs[g] + int64_t(n - r) * kElement;
      FFTK_UNROLL
      for (int h = 0; h < H; h++) {
        const int o = 2 * W * h;
        V pa, pb, qa, qb;
        ColLoad(P + 8 * g, h, pa, pb);
        ColLoad(Q + 8 * g, h, qa, qb);
        St(e + o, pa - qb);
        St(e + o + W, qa + pb);
        St(ge + o, pa + qb);
        St(ge + o + W, pb - qa);
      }
    }
  }
  FFTK_UNROLL
  for (int g = 0; g < G; g++) Stages<-1>(cbs[g], n, n);
  const V s = Splat(scale);
  const Positions at(n);
  // The outputs of a row, with the zeros around them that the sink reads.
  alignas(32) double run[4 + 8 * G + kRunPad];
  for (double& u : run) u = 0.0;
  double* const v = run + 4;
  for (int32_t l = 0; l < n; l++) {
    if (!sink.Wants(int64_t(l) * C + m0, 8 * G)) continue;
    if (l + kDepositAhead < n) sink.Prefetch(int64_t(l + kDepositAhead) * C + m0, 8 * G);
    FFTK_UNROLL
    for (int g = 0; g < G; g++) {
      const double* e = cbs[g] + at(l);
      FFTK_UNROLL
      for (int h = 0; h < H; h++) {
        const int o = 2 * W * h;
        ColStore(v + 8 * g, h, s * Ld(e + o), s * Ld(e + o + W));
      }
    }
    sink.template Run<G>(int64_t(l) * C + m0, v);
  }
}

// How many groups of eight columns one walk down the columns takes.
inline int GroupsPerWalk(int32_t C, int available) {
  int G = 1;
  while (2 * G <= available && 2 * G <= kMaxGroups && 8 * 2 * G <= C) G *= 2;
  return G;
}

inline void ForwardColumnPass(double* x, int32_t R, int32_t C, int32_t rows) {
  double* cbs[kMaxGroups];
  const int G = GroupsPerWalk(C, ColumnGroupBuffers(R, cbs));
  for (int32_t m0 = 0; m0 < C; m0 += 8 * G) {
    switch (G) {
      case 4: ForwardColumns<4>(x, R, C, m0, cbs, rows); break;
      case 2: ForwardColumns<2>(x, R, C, m0, cbs, rows); break;
      default: ForwardColumns<1>(x, R, C, m0, cbs, rows); break;
    }
  }
}

template <class Sink>
void InverseColumnPass(const double* z, int32_t R, int32_t C, double scale, Sink& sink) {
  double* cbs[kMaxGroups];
  const int G = GroupsPerWalk(C, ColumnGroupBuffers(R, cbs));
  for (int32_t m0 = 0; m0 < C; m0 += 8 * G) {
    switch (G) {
      case 4: InverseColumns<4>(z, R, C, m0, cbs, scale, sink); break;
      case 2: InverseColumns<2>(z, R, C, m0, cbs, scale, sink); break;
      default: InverseColumns<1>(z, R, C, m0, cbs, scale, sink); break;
    }
  }
}

// ------------------------------------------------------------------- rows

// Forward transform of four rows rho[0..4) (1 <= rho <= R, row R only
// last): the row's Y values times exp(+i pi rho m / L), C-point transform,
// interleaved complex output at the row's place (C + 2C (rho - 1)).
template <bool LastIsR>
void ForwardRows(double* x, int32_t R, int32_t C, const int32_t* rho, double unit, double* rb) {
  const double* re[4];
  const double* im[4];
  FFTK_UNROLL
  for (int k = 0; k < 4; k++) {
    re[k] = x + int64_t(2 * rho[k] - 1) * C;
    im[k] = rho[k] < R ? re[k] + C : nullptr;  // row R holds real values only
  }
  RowTwiddles tw[H];
  FFTK_UNROLL
  for (int h = 0; h < H; h++) {
    double angles[W];
    FFTK_UNROLL
    for (int i = 0; i < W; i++) angles[i] = rho[W * h + i] * unit;
    tw[h].Start(angles);
  }
  // Blocks of the 128 columns between re-seedings: the cosines and sines
  // are computed outside the inner loop, which can then keep the twiddles in
  // registers.
  for (int32_t b = 0; b < C; b += kSeedEvery) {
    FFTK_UNROLL
    for (int h = 0; h < H; h++) tw[h].Seed(b);
    const int32_t end = b + kSeedEvery < C ? b + kSeedEvery : C;
    for (int32_t m = b; m < end; m += W) {
      FFTK_UNROLL
      for (int h = 0; h < H; h++) {
        V rin[W], iin[W];
        TransposeIn<false>(re + W * h, m, rin);
        TransposeIn<LastIsR>(im + W * h, m, iin);
        FFTK_UNROLL
        for (int i = 0; i < W; i++) {
          double* e = rb + int64_t(m + i) * kElement + 2 * W * h;
          St(e, rin[i] * tw[h].wr - iin[i] * tw[h].wi);
          St(e + W, rin[i] * tw[h].wi + iin[i] * tw[h].wr);
          tw[h].Rotate();
        }
      }
    }
  }
  Stages<1>(rb, C, C);
  const Positions at(C);
  double* out[4];
  FFTK_UNROLL
  for (int k = 0; k < 4; k++) out[k] = x + int64_t(2 * rho[k] - 1) * C;
  for (int32_t k2 = 0; k2 < C; k2++) RowValues(rb + at(k2), out, 2 * int64_t(k2));
}

// Row 0: the real Y[0] values of all columns, C-point transform, stored as
// the packed half-spectrum in x[0 .. C). Uses lane 0 only.
inline void ForwardRowZero(double* x, int32_t C, double* rb) {
  const V zero = Splat(0.0);
  for (int32_t m = 0; m < C; m++) {
    double* e = rb + int64_t(m) * kElement;
    FFTK_UNROLL
    for (int k = 0; k < kElement; k += W) St(e + k, zero);
    e[0] = x[m];
  }
  Stages<1>(rb, C, C);
  const Positions at(C);
  x[0] = rb[at(0)];
  for (int32_t k = 1; k < C / 2; k++) {
    const double* e = rb + at(k);
    x[2 * k - 1] = e[0];
    x[2 * k] = e[W];
  }
  x[C - 1] = rb[at(C / 2)];
}

// Inverse transform of four rows rho[0..4) (row R only last): C-point
// inverse of the row's spectrum values, times exp(-i pi rho m / L), real
// parts into matrix row 2 rho - 1 and imaginary parts into row 2 rho. Row R
// has only its first C/2 values stored (value C-1-k is the conjugate of
// value k) and keeps only the real part.
template <bool LastIsR>
void InverseRows(double* x, int32_t R, int32_t C, const int32_t* rho, double unit, double* rb) {
  double* base[4];
  FFTK_UNROLL
  for (int k = 0; k < 4; k++) base[k] = x + int64_t(2 * rho[k] - 1) * C;
  const bool lastIsR = LastIsR;  // then rho[3] == R
  (void)R;
  const D2 conj = D2{1.0, -1.0};
  for (int32_t m = 0; m < C; m++) {
    D2 u0 = Ld2(base[0] + 2 * m), u1 = Ld2(base[1] + 2 * m), u2 = Ld2(base[2] + 2 * m);
    D2 u3;
    if (!lastIsR || m < C / 2)
      u3 = Ld2(base[3] + 2 * m);
    else
      u3 = conj * Ld2(base[3] + 2 * (C - 1 - m));
    RowElement(rb + int64_t(m) * kElement, u0, u1, u2, u3);
  }
  Stages<-1>(rb, C, C);
  const Positions at(C);
  RowTwiddles tw[H];
  FFTK_UNROLL
  for (int h = 0; h < H; h++) {
    double angles[W];
    FFTK_UNROLL
    for (int i = 0; i < W; i++) angles[i] = rho[W * h + i] * unit;
    tw[h].Start(angles);
  }
  double* reRows[4];
  double* imRows[4];
  FFTK_UNROLL
  for (int k = 0; k < 4; k++) {
    reRows[k] = base[k];
    imRows[k] = (k == 3 && lastIsR) ? nullptr : base[k] + C;
  }
  for (int32_t b = 0; b < C; b += kSeedEvery) {
    FFTK_UNROLL
    for (int h = 0; h < H; h++) tw[h].Seed(b);
    const int32_t end = b + kSeedEvery < C ? b + kSeedEvery : C;
    for (int32_t m = b; m < end; m += W) {
      FFTK_UNROLL
      for (int h = 0; h < H; h++) {
        V ar[W], ai[W];
        FFTK_UNROLL
        for (int i = 0; i < W; i++) {
          const double* e = rb + at(m + i) + 2 * W * h;
          V xr = Ld(e), xi = Ld(e + W);
          // times the conjugate twiddle
          ar[i] = xr * tw[h].wr + xi * tw[h].wi;
          ai[i] = xi * tw[h].wr - xr * tw[h].wi;
          tw[h].Rotate();
        }
        TransposeOut<false>(ar, reRows + W * h, m);
        TransposeOut<LastIsR>(ai, imRows + W * h, m);
      }
    }
  }
}

// Row 0 inverse: the packed half-spectrum x[0 .. C) unpacked into C complex
// values, C-point inverse, real parts into x[0 .. C). Lane 0 only.
inline void InverseRowZero(double* x, int32_t C, double* rb) {
  const V zero = Splat(0.0);
  for (int32_t m = 0; m < C; m++) {
    double* e = rb + int64_t(m) * kElement;
    double re, im;
    if (m == 0) {
      re = x[0];
      im = 0.0;
    } else if (m < C / 2) {
      re = x[2 * m - 1];
      im = x[2 * m];
    } else if (m == C / 2) {
      re = x[C - 1];
      im = 0.0;
    } else {
      re = x[2 * (C - m) - 1];
      im = -x[2 * (C - m)];
    }
    FFTK_UNROLL
    for (int k = 0; k < kElement; k += W) St(e + k, zero);
    e[0] = re;
    e[W] = im;
  }
  Stages<-1>(rb, C, C);
  const Positions at(C);
  for (int32_t m = 0; m < C; m++) x[m] = rb[at(m)];
}

// ------------------------------------------------- split column transforms
//
// From 1024 rows on, a column transform of 2R points no longer fits
// the second-level cache eight columns at a time, let alone G groups of
// them. One radix-4 level of it then moves into the row pass, which has the
// rows in cache anyway, and the column passes do transforms of R/2 points:
//
// Forward: the column sequence x splits by j mod 4 into four sequences
// x[4i + c] (R/4 values each, zero-padded to R/2 like the whole column).
// Their transforms S_c, times w^(c k) (w = exp(i pi / R)), combine in a
// last decimation-in-time level: X[k + m R/2] = sum of T_c[k] i^(c m),
// T_c[k] = w^(c k) S_c[k], for k < R/2 and m = 0..3.
// Inverse: the first decimation-in-frequency level of the column transform
// (the radix-4 butterflies of F[k], F[k + R/2], F[k + R], F[k + 3R/2])
// leaves four quarters Q_q of R/2 points, whose transforms give the outputs
// y[4 i + c] with c = 0, 2, 1, 3 for q = 0, 1, 2, 3.
//
// The butterflies of k and R/2 - k (0 < k < R/4) touch exactly the
// frequencies of the four rows k, R/2 - k, R/2 + k and R - k, that is the
// eight matrix rows 2r - 1, 2r of those rows r; the row pass takes the rows
// in these sets (k = 0 and k = R/4 together give rows 0, R/4, R/2, 3R/4, R),
// so each set is combined or split in place. SplitRow places the eight
// elements T_c[k], T_c[R/2 - k] (forward) or Q_q[k], Q_q[R/2 - k] (inverse)
// of a set in its eight rows such that the forward column pass, taking
// c = 0, 1, 2, 3 in turn, never overwrites input it has yet to read: c = 0
// and c = 1 fill rows R .. 2R - 1 (past the input), c = 2 rows 0 and 1 mod
// 4 (the input of c = 0 and 1), c = 3 rows 2 and 3 mod 4 (its own input and
// that of c = 2).

// The matrix row of element k (0 <= k < R/2) of sequence or quarter c.
inline int32_t SplitRow(int c, int32_t k, int32_t R) {
  const int32_t quarter = R / 4, half = R / 2;
  if (k == 0) {
    const int32_t rows[4] = {R, 2 * R - 1, 0, R - 1};
    return rows[c];
  }
  if (k == quarter) {
    const int32_t rows[4] = {3 * R / 2 - 1, 3 * R / 2, R / 2, R / 2 - 1};
    return rows[c];
  }
  const bool low = k < quarter;
  const int32_t j = low ? k : half - k;  // the set, 0 < j < R/4
  switch (c) {
    case 0: return low ? R + 2 * j - 1 : R + 2 * j;
    case 1: return low ? 2 * R - 2 * j - 1 : 2 * R - 2 * j;
    case 2:
      if (j % 2 == 0) return low ? 2 * j : R - 2 * j;
      return low ? 2 * j - 1 : R - 2 * j - 1;
    default:
      if (j % 2 == 0) return low ? 2 * j - 1 : R - 2 * j - 1;
      return low ? 2 * j : R - 2 * j;
  }
}

// The group buffers of R/2 elements for the split passes; returns how many.
inline int SplitGroupBuffers(int32_t R, double** buffers) {
  const FFTStateRecord& f = FFTState;
  const int64_t need = int64_t(R / 2) * kElement;
  int count = 0;
  double* const cEnd = f.ColumnBuffer + 16 * int64_t(f.T) + 40;
  for (double* p = Align64(f.ColumnBuffer); p + need <= cEnd && count < kMaxGroups; p += need) buffers[count++] = p;
  double* const rEnd = f.RowBuffer + 32 * int64_t(f.T);
  for (double* p = Align64(f.RowBuffer); p + need <= rEnd && count < kMaxGroups; p += need) buffers[count++] = p;
  return count;
}

// Element k of a complex sequence times w^j, w = exp(i pi / R), j < 2R,
// from the table of size R.
inline void TimesRoot(V& re, V& im, const double* table, int32_t R, int32_t j) {
  double c, s;
  if (j < R) {
    c = table[2 * j];
    s = table[2 * j + 1];
  } else {
    c = -table[2 * (j - R)];
    s = -table[2 * (j - R) + 1];
  }
  const V wr = Splat(c), wi = Splat(s);
  V r = re * wr - im * wi;
  im = re * wi + im * wr;
  re = r;
}

// Forward: the transforms T_c of sequence c of the G groups of columns m0 ..
// m0 + 8G - 1, into their rows SplitRow (c, k).
template <int G>
void ForwardSplitColumns(double* x, int32_t R, int32_t C, int32_t m0, double* const* cbs, int c, int32_t rows) {
  const int32_t n = R / 2, q = R / 8;  // points; quarter of them (the non-zero half is rows 4i + c, i < R/4)
  const double* tw = TwiddleTable(n / 2);
  const int64_t step = 4 * int64_t(C);  // between consecutive values of the sequence
  // First radix-4 pass fused with the gather: a = value j, b = value j + R/8.
  for (int32_t j = 0; j < q; j++) {
    const int32_t ra = 4 * j + c, rb = ra + R / 2;
    const double* pa = ra < rows ? x + int64_t(ra) * C + m0 : nullptr;
    const double* pb = rb < rows ? x + int64_t(rb) * C + m0 : nullptr;
    if (ra + 4 * kAhead < rows) {
      FFTK_UNROLL
      for (int g = 0; g < G; g++) __builtin_prefetch(pa + kAhead * step + 8 * g);
      if (rb + 4 * kAhead < rows)
        FFTK_UNROLL
        for (int g = 0; g < G; g++) __builtin_prefetch(pb + kAhead * step + 8 * g);
    }
    FirstPass<G>(pa, pb, LoadTwiddles3<1>(tw, n / 2, j), cbs, j, q);
  }
  FFTK_UNROLL
  for (int g = 0; g < G; g++) Stages<1>(cbs[g], n, q);
  const Positions at(n);
  const double* roots = TwiddleTable(R);
  for (int32_t k = 0; k < n; k++) {
    double* row = x + int64_t(SplitRow(c, k, R)) * C + m0;
    if (k + kAhead < n) {
      double* ahead = x + int64_t(SplitRow(c, k + kAhead, R)) * C + m0;
      FFTK_UNROLL
      for (int g = 0; g < G; g++) __builtin_prefetch(ahead + 8 * g, 1);
    }
    FFTK_UNROLL
    for (int g = 0; g < G; g++) {
      const double* e = cbs[g] + at(k);
      FFTK_UNROLL
      for (int h = 0; h < H; h++) {
        const int o = 2 * W * h;
        V re = Ld(e + o), im = Ld(e + o + W);
        if (c > 0 && k > 0) TimesRoot(re, im, roots, R, c * k);
        StU(row + 8 * g + o, re);
        StU(row + 8 * g + o + W, im);
      }
    }
  }
}

template <int G>
void ForwardSplitWalks(double* x, int32_t R, int32_t C, double* const* cbs, int32_t rows) {
  for (int32_t m0 = 0; m0 < C; m0 += 8 * G)
    FFTK_UNROLL
    for (int c = 0; c < 4; c++) ForwardSplitColumns<G>(x, R, C, m0, cbs, c, rows);
}

inline void ForwardSplitColumnPass(double* x, int32_t R, int32_t C, int32_t rows) {
  double* cbs[kMaxGroups];
  const int G = GroupsPerWalk(C, SplitGroupBuffers(R, cbs));
  switch (G) {
    case 4: ForwardSplitWalks<4>(x, R, C, cbs, rows); break;
    case 2: ForwardSplitWalks<2>(x, R, C, cbs, rows); break;
    default: ForwardSplitWalks<1>(x, R, C, cbs, rows); break;
  }
}

// The last decimation-in-time level for k: the four T_c[k] in, X[k + m R/2]
// (m = 0..3) out, in place.
inline void CombineFour(V* re, V* im) {
  V ar = re[0] + re[2], ai = im[0] + im[2];  // T0 + T2
  V br = re[0] - re[2], bi = im[0] - im[2];  // T0 - T2
  V cr = re[1] + re[3], ci = im[1] + im[3];  // T1 + T3
  V dr = re[1] - re[3], di = im[1] - im[3];  // T1 - T3
  re[0] = ar + cr;  // m = 0
  im[0] = ai + ci;
  re[2] = ar - cr;  // m = 2
  im[2] = ai - ci;
  re[1] = br - di;  // m = 1: + i (T1 - T3)
  im[1] = bi + dr;
  re[3] = br + di;  // m = 3: - i (T1 - T3)
  im[3] = bi - dr;
}

// Packed spectra of the columns of matrix rows 2r - 1 (re) and 2r (im) from
// F[r] and F[2R - r]: as the separation of ForwardColumns.
inline void SeparateInto(double* re, double* im, int h, V fr, V fi, V gr, V gi) {
  const V half = Splat(0.5);
  ColStore(re, h, half * (fr + gr), half * (fi + gi));
  ColStore(im, h, half * (fi - gi), half * (gr - fr));
}

// Combines the set of j (0 < j < R/4, rows j, R/2 - j, R/2 + j, R - j; or
// j = 0 for rows 0, R/4, R/2, 3R/4 and R) into the packed spectra Y of
// ForwardColumns, in place.
inline void CombineSet(double* x, int32_t R, int32_t C, int32_t j) {
  const int32_t k1 = j, k2 = j == 0 ? R / 4 : R / 2 - j;
  int32_t rowsA[4], rowsB[4];
  FFTK_UNROLL
  for (int c = 0; c < 4; c++) {
    rowsA[c] = SplitRow(c, k1, R);
    rowsB[c] = SplitRow(c, k2, R);
  }
  for (int32_t m = 0; m < C; m += 8) {
    FFTK_UNROLL
    for (int h = 0; h < H; h++) {
      const int o = 2 * W * h;
      V ar[4], ai[4], br[4], bi[4];
      FFTK_UNROLL
      for (int c = 0; c < 4; c++) {
        const double* a = x + int64_t(rowsA[c]) * C + m + o;
        const double* b = x + int64_t(rowsB[c]) * C + m + o;
        ar[c] = LdU(a);
        ai[c] = LdU(a + W);
        br[c] = LdU(b);
        bi[c] = LdU(b + W);
      }
      CombineFour(ar, ai);  // X[k1 + m R/2]
      CombineFour(br, bi);  // X[k2 + m R/2]
      auto row = [&](int32_t r) { return x + int64_t(r) * C + m; };
      if (j > 0) {
        // r = j: F[j] = X[k1], F[2R - j] = X[k2 + 3R/2]
        SeparateInto(row(2 * j - 1), row(2 * j), h, ar[0], ai[0], br[3], bi[3]);
        // r = R/2 + j: X[k1 + R/2] and F[3R/2 - j] = X[k2 + R]
        SeparateInto(row(R + 2 * j - 1), row(R + 2 * j), h, ar[1], ai[1], br[2], bi[2]);
        // r = R - j: X[k2 + R/2] and F[R + j] = X[k1 + R]
        SeparateInto(row(2 * R - 2 * j - 1), row(2 * R - 2 * j), h, br[1], bi[1], ar[2], ai[2]);
        // r = R/2 - j: X[k2] and F[3R/2 + j] = X[k1 + 3R/2]
        SeparateInto(row(R - 2 * j - 1), row(R - 2 * j), h, br[0], bi[0], ar[3], ai[3]);
      } else {
        // k1 = 0: X[0] (row 0), X[R/2] with X[3R/2] (rows R - 1, R), X[R] (row 2R - 1)
        ColStore(row(0), h, ar[0], ai[0]);
        ColStore(row(2 * R - 1), h, ar[2], ai[2]);
        SeparateInto(row(R - 1), row(R), h, ar[1], ai[1], ar[3], ai[3]);
        // k2 = R/4: X[R/4] with X[7R/4] (rows R/2 - 1, R/2), X[3R/4] with X[5R/4]
        SeparateInto(row(R / 2 - 1), row(R / 2), h, br[0], bi[0], br[3], bi[3]);
        SeparateInto(row(3 * R / 2 - 1), row(3 * R / 2), h, br[1], bi[1], br[2], bi[2]);
      }
    }
  }
}

// The rows j, R/2 - j, R/2 + j and R - j of the set of j (0 < j < R/4):
// the combination of their elements in columns m .. m + 7, as the packed
// spectra Y of those columns, into sc (row k's real parts at sc + 16 k, its
// imaginary parts at sc + 16 k + 8).
inline void CombineGroup(const double* x, int32_t C, const int32_t* rowsA, const int32_t* rowsB, int32_t m,
                         double* sc) {
  FFTK_UNROLL
  for (int h = 0; h < H; h++) {
    const int o = 2 * W * h;
    V ar[4], ai[4], br[4], bi[4];
    FFTK_UNROLL
    for (int c = 0; c < 4; c++) {
      const double* a = x + int64_t(rowsA[c]) * C + m + o;
      const double* b = x + int64_t(rowsB[c]) * C + m + o;
      ar[c] = LdU(a);
      ai[c] = LdU(a + W);
      br[c] = LdU(b);
      bi[c] = LdU(b + W);
    }
    CombineFour(ar, ai);  // X[j + m R/2]
    CombineFour(br, bi);  // X[R/2 - j + m R/2]
    SeparateInto(sc, sc + 8, h, ar[0], ai[0], br[3], bi[3]);        // r = j
    SeparateInto(sc + 16, sc + 24, h, br[0], bi[0], ar[3], ai[3]);  // r = R/2 - j
    SeparateInto(sc + 32, sc + 40, h, ar[1], ai[1], br[2], bi[2]);  // r = R/2 + j
    SeparateInto(sc + 48, sc + 56, h, br[1], bi[1], ar[2], ai[2]);  // r = R - j
  }
}

// Forward transform of the rows of the set of j (0 < j < R/4), combined on
// the way in: ForwardRows with CombineSet fused into its gather, so the set's
// rows are read once.
inline void ForwardSetRows(double* x, int32_t R, int32_t C, int32_t j, double unit, double* rb) {
  const int32_t rho[4] = {j, R / 2 - j, R / 2 + j, R - j};
  int32_t rowsA[4], rowsB[4];
  FFTK_UNROLL
  for (int c = 0; c < 4; c++) {
    rowsA[c] = SplitRow(c, j, R);
    rowsB[c] = SplitRow(c, R / 2 - j, R);
  }
  RowTwiddles tw[H];
  FFTK_UNROLL
  for (int h = 0; h < H; h++) {
    double angles[W];
    FFTK_UNROLL
    for (int i = 0; i < W; i++) angles[i] = rho[W * h + i] * unit;
    tw[h].Start(angles);
  }
  alignas(32) double sc[64];
  const double* re[4] = {sc, sc + 16, sc + 32, sc + 48};
  const double* im[4] = {sc + 8, sc + 24, sc + 40, sc + 56};
  for (int32_t b = 0; b < C; b += kSeedEvery) {
    FFTK_UNROLL
    for (int h = 0; h < H; h++) tw[h].Seed(b);
    const int32_t end = b + kSeedEvery < C ? b + kSeedEvery : C;
    for (int32_t m0 = b; m0 < end; m0 += 8) {
      CombineGroup(x, C, rowsA, rowsB, m0, sc);
      FFTK_UNROLL
      for (int32_t mm = 0; mm < 8; mm += W) {
        const int32_t m = m0 + mm;
        FFTK_UNROLL
        for (int h = 0; h < H; h++) {
          V rin[W], iin[W];
          TransposeIn<false>(re + W * h, mm, rin);
          TransposeIn<false>(im + W * h, mm, iin);
          FFTK_UNROLL
          for (int i = 0; i < W; i++) {
            double* e = rb + int64_t(m + i) * kElement + 2 * W * h;
            St(e, rin[i] * tw[h].wr - iin[i] * tw[h].wi);
            St(e + W, rin[i] * tw[h].wi + iin[i] * tw[h].wr);
            tw[h].Rotate();
          }
        }
      }
    }
  }
  Stages<1>(rb, C, C);
  const Positions at(C);
  double* out[4];
  FFTK_UNROLL
  for (int k = 0; k < 4; k++) out[k] = x + int64_t(2 * rho[k] - 1) * C;
  for (int32_t k2 = 0; k2 < C; k2++) RowValues(rb + at(k2), out, 2 * int64_t(k2));
}

inline void ForwardSplitRowPass(double* x, int32_t R, int32_t C, double unit, double* rb) {
  CombineSet(x, R, C, 0);
  ForwardRowZero(x, C, rb);
  const int32_t special[4] = {R / 4, R / 2, 3 * R / 4, R};
  ForwardRows<true>(x, R, C, special, unit, rb);
  for (int32_t j = 1; j < R / 4; j++) ForwardSetRows(x, R, C, j, unit, rb);
}

// Inverse: the first decimation-in-frequency level of the set of j, from the
// rows' spectra Y (as the gather of InverseColumns reads them) into the
// elements Q_q[k1], Q_q[k2] at their rows SplitRow, in place.
inline void SplitSet(double* x, int32_t R, int32_t C, int32_t j) {
  const int32_t k1 = j, k2 = j == 0 ? R / 4 : R / 2 - j;
  const double* table = TwiddleTable(R);
  const Twiddles3 w1 = LoadTwiddles3<-1>(table, R, k1);
  const Twiddles3 w2 = LoadTwiddles3<-1>(table, R, k2);
  int32_t rowsA[4], rowsB[4];
  FFTK_UNROLL
  for (int q = 0; q < 4; q++) {
    rowsA[q] = SplitRow(q, k1, R);
    rowsB[q] = SplitRow(q, k2, R);
  }
  for (int32_t m = 0; m < C; m += 8) {
    auto row = [&](int32_t r) { return x + int64_t(r) * C + m; };
    FFTK_UNROLL
    for (int h = 0; h < H; h++) {
      const int o = 2 * W * h;
      // F[r] and F[2R - r] of frequency row r (1 <= r < R).
      auto pair = [&](int32_t r, V& fr, V& fi, V& gr, V& gi) {
        V pa, pb, qa, qb;
        ColLoad(row(2 * r - 1), h, pa, pb);
        ColLoad(row(2 * r), h, qa, qb);
        fr = pa - qb;
        fi = qa + pb;
        gr = pa + qb;
        gi = pb - qa;
      };
      V ar[4], ai[4], br[4], bi[4];  // a, b, c, d of the butterflies of k1 and k2
      if (j > 0) {
        // k1 = j: F[j], F[R/2 + j], F[R + j], F[3R/2 + j]
        // k2 = R/2 - j: F[R/2 - j], F[R - j], F[3R/2 - j], F[2R - j]
        pair(j, ar[0], ai[0], br[3], bi[3]);
        pair(R / 2 + j, ar[1], ai[1], br[2], bi[2]);
        pair(R - j, br[1], bi[1], ar[2], ai[2]);
        pair(R / 2 - j, br[0], bi[0], ar[3], ai[3]);
      } else {
        // k1 = 0: F[0], F[R/2], F[R], F[3R/2]
        ColLoad(row(0), h, ar[0], ai[0]);
        ColLoad(row(2 * R - 1), h, ar[2], ai[2]);
        pair(R / 2, ar[1], ai[1], ar[3], ai[3]);
        // k2 = R/4: F[R/4], F[3R/4], F[5R/4], F[7R/4]
        pair(R / 4, br[0], bi[0], br[3], bi[3]);
        pair(3 * R / 4, br[1], bi[1], br[2], bi[2]);
      }
      if (k1 == 0)
        Butterfly4V<-1, false>(ar[0], ai[0], ar[1], ai[1], ar[2], ai[2], ar[3], ai[3], w1.w1r, w1.w1i, w1.w2r,
                               w1.w2i, w1.w3r, w1.w3i);
      else
        Butterfly4V<-1, true>(ar[0], ai[0], ar[1], ai[1], ar[2], ai[2], ar[3], ai[3], w1.w1r, w1.w1i, w1.w2r,
                              w1.w2i, w1.w3r, w1.w3i);
      Butterfly4V<-1, true>(br[0], bi[0], br[1], bi[1], br[2], bi[2], br[3], bi[3], w2.w1r, w2.w1i, w2.w2r,
                            w2.w2i, w2.w3r, w2.w3i);
      FFTK_UNROLL
      for (int q = 0; q < 4; q++) {
        double* a = x + int64_t(rowsA[q]) * C + m + o;
        double* b = x + int64_t(rowsB[q]) * C + m + o;
        StU(a, ar[q]);
        StU(a + W, ai[q]);
        StU(b, br[q]);
        StU(b + W, bi[q]);
      }
    }
  }
}

// The first level of the butterflies of j and R/2 - j (0 < j < R/4) for
// columns m .. m + 7, from the spectra Y of the set's rows in sc (laid out as
// CombineGroup writes them) into the elements Q_q at their rows.
inline void SplitGroup(double* x, int32_t C, const int32_t* rowsA, const int32_t* rowsB, const Twiddles3& w1,
                       const Twiddles3& w2, int32_t m, const double* sc) {
  FFTK_UNROLL
  for (int h = 0; h < H; h++) {
    const int o = 2 * W * h;
    // F[r] and F[2R - r] of the set's row k.
    auto pair = [&](int k, V& fr, V& fi, V& gr, V& gi) {
      V pa, pb, qa, qb;
      ColLoad(sc + 16 * k, h, pa, pb);
      ColLoad(sc + 16 * k + 8, h, qa, qb);
      fr = pa - qb;
      fi = qa + pb;
      gr = pa + qb;
      gi = pb - qa;
    };
    V ar[4], ai[4], br[4], bi[4];
    pair(0, ar[0], ai[0], br[3], bi[3]);  // r = j: F[j], F[2R - j]
    pair(1, br[0], bi[0], ar[3], ai[3]);  // r = R/2 - j: F[R/2 - j], F[3R/2 + j]
    pair(2, ar[1], ai[1], br[2], bi[2]);  // r = R/2 + j: F[R/2 + j], F[3R/2 - j]
    pair(3, br[1], bi[1], ar[2], ai[2]);  // r = R - j: F[R - j], F[R + j]
    Butterfly4V<-1, true>(ar[0], ai[0], ar[1], ai[1], ar[2], ai[2], ar[3], ai[3], w1.w1r, w1.w1i, w1.w2r, w1.w2i,
                          w1.w3r, w1.w3i);
    Butterfly4V<-1, true>(br[0], bi[0], br[1], bi[1], br[2], bi[2], br[3], bi[3], w2.w1r, w2.w1i, w2.w2r, w2.w2i,
                          w2.w3r, w2.w3i);
    FFTK_UNROLL
    for (int q = 0; q < 4; q++) {
      double* a = x + int64_t(rowsA[q]) * C + m + o;
      double* b = x + int64_t(rowsB[q]) * C + m + o;
      StU(a, ar[q]);
      StU(a + W, ai[q]);
      StU(b, br[q]);
      StU(b + W, bi[q]);
    }
  }
}

// Inverse transform of the rows of the set of j (0 < j < R/4), split on the
// way out: InverseRows with SplitSet fused into its output.
inline void InverseSetRows(double* x, int32_t R, int32_t C, int32_t j, double unit, double* rb) {
  const int32_t rho[4] = {j, R / 2 - j, R / 2 + j, R - j};
  double* base[4];
  FFTK_UNROLL
  for (int k = 0; k < 4; k++) base[k] = x + int64_t(2 * rho[k] - 1) * C;
  for (int32_t m = 0; m < C; m++) {
    D2 u0 = Ld2(base[0] + 2 * m), u1 = Ld2(base[1] + 2 * m), u2 = Ld2(base[2] + 2 * m), u3 = Ld2(base[3] + 2 * m);
    RowElement(rb + int64_t(m) * kElement, u0, u1, u2, u3);
  }
  Stages<-1>(rb, C, C);
  const Positions at(C);
  RowTwiddles tw[H];
  FFTK_UNROLL
  for (int h = 0; h < H; h++) {
    double angles[W];
    FFTK_UNROLL
    for (int i = 0; i < W; i++) angles[i] = rho[W * h + i] * unit;
    tw[h].Start(angles);
  }
  int32_t rowsA[4], rowsB[4];
  FFTK_UNROLL
  for (int q = 0; q < 4; q++) {
    rowsA[q] = SplitRow(q, j, R);
    rowsB[q] = SplitRow(q, R / 2 - j, R);
  }
  const double* table = TwiddleTable(R);
  const Twiddles3 w1 = LoadTwiddles3<-1>(table, R, j);
  const Twiddles3 w2 = LoadTwiddles3<-1>(table, R, R / 2 - j);
  alignas(32) double sc[64];
  double* reRows[4] = {sc, sc + 16, sc + 32, sc + 48};
  double* imRows[4] = {sc + 8, sc + 24, sc + 40, sc + 56};
  for (int32_t b = 0; b < C; b += kSeedEvery) {
    FFTK_UNROLL
    for (int h = 0; h < H; h++) tw[h].Seed(b);
    const int32_t end = b + kSeedEvery < C ? b + kSeedEvery : C;
    for (int32_t m0 = b; m0 < end; m0 += 8) {
      FFTK_UNROLL
      for (int32_t mm = 0; mm < 8; mm += W) {
        const int32_t m = m0 + mm;
        FFTK_UNROLL
        for (int h = 0; h < H; h++) {
          V ar[W], ai[W];
          FFTK_UNROLL
          for (int i = 0; i < W; i++) {
            const double* e = rb + at(m + i) + 2 * W * h;
            V xr = Ld(e), xi = Ld(e + W);
            // times the conjugate twiddle
            ar[i] = xr * tw[h].wr + xi * tw[h].wi;
            ai[i] = xi * tw[h].wr - xr * tw[h].wi;
            tw[h].Rotate();
          }
          TransposeOut<false>(ar, reRows + W * h, mm);
          TransposeOut<false>(ai, imRows + W * h, mm);
        }
      }
      SplitGroup(x, C, rowsA, rowsB, w1, w2, m0, sc);
    }
  }
}

inline void InverseSplitRowPass(double* z, int32_t R, int32_t C, double unit, double* rb) {
  InverseRowZero(z, C, rb);
  const int32_t special[4] = {R / 4, R / 2, 3 * R / 4, R};
  InverseRows<true>(z, R, C, special, unit, rb);
  SplitSet(z, R, C, 0);
  for (int32_t j = 1; j < R / 4; j++) InverseSetRows(z, R, C, j, unit, rb);
}

// Inverse: the quarter q of the G groups of columns m0 .. m0 + 8G - 1,
// transformed and handed to the sink as the output rows 4 i + c.
template <int G, class Sink>
void InverseSplitColumns(const double* x, int32_t R, int32_t C, int32_t m0, double* const* cbs, int q,
                         double scale, Sink& sink) {
  const int32_t n = R / 2;
  for (int32_t k = 0; k < n; k++) {
    const double* row = x + int64_t(SplitRow(q, k, R)) * C + m0;
    if (k + kAhead < n) {
      const double* ahead = x + int64_t(SplitRow(q, k + kAhead, R)) * C + m0;
      FFTK_UNROLL
      for (int g = 0; g < G; g++) __builtin_prefetch(ahead + 8 * g);
    }
    FFTK_UNROLL
    for (int g = 0; g < G; g++) {
      double* e = cbs[g] + int64_t(k) * kElement;
      FFTK_UNROLL
      for (int u = 0; u < kElement; u += W) St(e + u, LdU(row + 8 * g + u));
    }
  }
  FFTK_UNROLL
  for (int g = 0; g < G; g++) Stages<-1>(cbs[g], n, n);
  const int c = q == 1 ? 2 : q == 2 ? 1 : q;
  const V s = Splat(scale);
  const Positions at(n);
  alignas(32) double run[4 + 8 * G + kRunPad];
  for (double& u : run) u = 0.0;
  double* const v = run + 4;
  for (int32_t i = 0; i < n; i++) {
    const int64_t l = 4 * int64_t(i) + c;
    if (!sink.Wants(l * C + m0, 8 * G)) continue;
    // The limbs of a row are far from the previous row's: fetch them a few
    // rows of this quarter ahead.
    if (i + kDepositAhead < n) sink.Prefetch((l + 4 * kDepositAhead) * C + m0, 8 * G);
    FFTK_UNROLL
    for (int g = 0; g < G; g++) {
      const double* e = cbs[g] + at(i);
      FFTK_UNROLL
      for (int h = 0; h < H; h++) {
        const int o = 2 * W * h;
        ColStore(v + 8 * g, h, s * Ld(e + o), s * Ld(e + o + W));
      }
    }
    sink.template Run<G>(l * C + m0, v);
  }
}

template <int G, class Sink>
void InverseSplitWalks(const double* z, int32_t R, int32_t C, double* const* cbs, double scale, Sink& sink) {
  for (int32_t m0 = 0; m0 < C; m0 += 8 * G)
    FFTK_UNROLL
    for (int q = 0; q < 4; q++) InverseSplitColumns<G>(z, R, C, m0, cbs, q, scale, sink);
}

template <class Sink>
void InverseSplitColumnPass(const double* z, int32_t R, int32_t C, double scale, Sink& sink) {
  double* cbs[kMaxGroups];
  const int G = GroupsPerWalk(C, SplitGroupBuffers(R, cbs));
  switch (G) {
    case 4: InverseSplitWalks<4>(z, R, C, cbs, scale, sink); break;
    case 2: InverseSplitWalks<2>(z, R, C, cbs, scale, sink); break;
    default: InverseSplitWalks<1>(z, R, C, cbs, scale, sink); break;
  }
}

// ---------------------------------------------------------- whole transforms

// The forward transform of x[0 .. L), of which only the first `rows` rows
// are read: the others are taken as zeros.
inline void ForwardTransform(double* x, int32_t L, int32_t R, int32_t C, double unit, int32_t rows) {
  double* rb = Align64(FFTState.RowBuffer);
  if (R >= fftk::SplitColumnRows()) {
    ForwardSplitColumnPass(x, R, C, rows);
    ForwardSplitRowPass(x, R, C, unit, rb);
    return;
  }
  ForwardColumnPass(x, R, C, rows);
  ForwardRowZero(x, C, rb);
  // Row R, the last of the last four, holds real values only.
  for (int32_t rho = 1; rho + 4 <= R; rho += 4) {
    const int32_t rows[4] = {rho, rho + 1, rho + 2, rho + 3};
    ForwardRows<false>(x, R, C, rows, unit, rb);
  }
  const int32_t last[4] = {R - 3, R - 2, R - 1, R};
  ForwardRows<true>(x, R, C, last, unit, rb);
  (void)L;
}

template <class Sink>
void InverseTransform(double* z, int32_t L, int32_t R, int32_t C, double unit, Sink& sink) {
  double* rb = Align64(FFTState.RowBuffer);
  if (R >= fftk::SplitColumnRows()) {
    InverseSplitRowPass(z, R, C, unit, rb);
    InverseSplitColumnPass(z, R, C, 0.5 / L, sink);
    return;
  }
  InverseRowZero(z, C, rb);
  for (int32_t rho = 1; rho + 4 <= R; rho += 4) {
    const int32_t rows[4] = {rho, rho + 1, rho + 2, rho + 3};
    InverseRows<false>(z, R, C, rows, unit, rb);
  }
  const int32_t last[4] = {R - 3, R - 2, R - 1, R};
  InverseRows<true>(z, R, C, last, unit, rb);
  const double scale = 0.5 / L;
  InverseColumnPass(z, R, C, scale, sink);
}

// ---------------------------------------------------------------- deposit

inline V NearestIntegerV(V x) {  // as fftk::NearestInteger, lane by lane
  const V k = Splat(6755399441055744.0);
  return (x + k) - k;
}
inline V RoundToIntegerV(V x) {  // as RoundToInteger, lane by lane
  const V k = Splat(9007199254740992.0);
  return (x + k) - k;
}

// The pieces of W consecutive limbs, y[0 .. 3W), split by phase.
inline void Deinterleave3(const double* y, V& x0, V& x1, V& x2) {
#if FFTK_WIDTH == 2
  V a = LdU(y), b = LdU(y + 2), c = LdU(y + 4);  // p0 p1 | p2 p3 | p4 p5
  x0 = __builtin_shuffle(a, b, VI{0, 3});
  x1 = __builtin_shuffle(a, c, VI{1, 2});
  x2 = __builtin_shuffle(b, c, VI{0, 3});
#else
  V a = LdU(y), b = LdU(y + 4), c = LdU(y + 8);  // p0..p3 | p4..p7 | p8..p11
  x0 = __builtin_shuffle(__builtin_shuffle(a, b, VI{0, 3, 6, 7}), c, VI{0, 1, 2, 5});
  x1 = __builtin_shuffle(__builtin_shuffle(a, b, VI{1, 4, 7, 7}), c, VI{0, 1, 2, 6});
  x2 = __builtin_shuffle(__builtin_shuffle(a, b, VI{2, 5, 5, 5}), c, VI{0, 1, 4, 7});
#endif
}

// The deposit of a run of N pieces whose first has phase P, W limbs at a
// time: y[P .. P + N) holds the run, y[0 .. P) and the doubles after it are
// zero, so the run is read as whole limbs of three pieces. Each limb sums its
// rounded phase-0 piece, the low parts of its phase-1 and phase-2 pieces and
// the high parts carried from the limb below: the same terms, split by the
// same operations, as DepositRun, and as exact integers in any order.
template <int N>
inline void DepositRunWide(double* p, const double* y, int P) {
  constexpr int kPadded = (MostRunLimbs(N) + W - 1) / W * W;
  static_assert(3 * kPadded - N <= kRunPad, "zeros after a run");
  alignas(32) double sums[kPadded];
  double carry = 0.0;
  FFTK_UNROLL
  for (int i = 0; i < kPadded; i += W) {
    V x0, x1, x2;
    Deinterleave3(y + 3 * i, x0, x1, x2);
    V v0 = NearestIntegerV(x0), v1 = NearestIntegerV(x1), v2 = NearestIntegerV(x2);
    V h1 = RoundToIntegerV(v1 * Splat(1e-8));
    V h2 = RoundToIntegerV(v2 * Splat(1e-4));
    V sum = v0 + (v1 - h1 * Splat(1e8)) * Splat(1e4) + (v2 - h2 * Splat(1e4)) * Splat(1e8);
    V up = h1 + h2;  // into the next limb
#if FFTK_WIDTH == 2
    V in = __builtin_shuffle(Splat(carry), up, VI{0, 2});
#else
    V in = __builtin_shuffle(Splat(carry), up, VI{0, 4, 5, 6});
#endif
    carry = up[W - 1];
    St(sums + i, sum + in);
  }
  // Only the limbs the run reaches are touched.
  const int limbs = RunLimbs(P, N);
  int i = 0;
  for (; i + W <= limbs; i += W) StU(p + i, LdU(p + i) + Ld(sums + i));
  for (; i < limbs; i++) p[i] += sums[i];
}

// Receivers of the inverse's outputs, 8 G consecutive indices at a time
// (the values come with the zeros around them that DepositRunWide reads).

struct ValuesSink {
  double* out;
  template <int G>
  void Run(int64_t t0, const double* v) {
    FFTK_UNROLL
    for (int k = 0; k < 8 * G; k += W) StU(out + t0 + k, Ld(v + k));
  }
  bool Wants(int64_t, int) const { return true; }
  void Prefetch(int64_t t0, int count) {
    for (int k = 0; k < count; k += 8) __builtin_prefetch(out + t0 + k, 1);
  }
};

struct DepositSink {
  double* r;
  int32_t lower, upper;
  template <int G>
  void Run(int64_t t0, const double* v) {
    const int64_t tLast = t0 + 8 * (G - 1);
    if (t0 > lower && tLast < int64_t(upper) - 16) {
      const int P = int(t0 % 3);
      DepositRunWide<8 * G>(r + t0 / 3, v - P, P);
      return;
    }
    fftk::DepositGroups<G>(r, t0, v, lower, upper);
  }
  // Whether any of the indices t0 .. t0 + count - 1 lies in the window: a
  // product shorter than the transform has no use for its upper rows.
  bool Wants(int64_t t0, int count) const { return t0 < upper && t0 + count > lower; }
  // The limbs of a row are a third of a row apart from the previous row's.
  void Prefetch(int64_t t0, int count) {
    if (t0 > lower && t0 + count < upper) {
      // Every line from the run's first limb to the one past its last.
      const double* first = r + t0 / 3;
      const double* last = r + (t0 + count) / 3 + 1;
      for (const double* p = first; p < last; p += 8) __builtin_prefetch(p, 1);
      __builtin_prefetch(last, 1);
    }
  }
};

inline void Inverse(double* z, int32_t L, int32_t R, int32_t C, double unit, double* r) {
  DepositSink sink{r, FFTState.WindowLower, FFTState.WindowUpper};
  InverseTransform(z, L, R, C, unit, sink);
}

inline void InverseValues(double* z, int32_t L, int32_t R, int32_t C, double unit, double* out) {
  ValuesSink sink{out};
  InverseTransform(z, L, R, C, unit, sink);
}

// Complex products of n interleaved pairs, W at a time.
inline void PairProducts(const double* a, const double* b, double* out, int64_t n) {
  int64_t k = 0;
  for (; k + W <= n; k += W) {
    V a0 = LdU(a + 2 * k), a1 = LdU(a + 2 * k + W);
    V b0 = LdU(b + 2 * k), b1 = LdU(b + 2 * k + W);
#if FFTK_WIDTH == 2
    const VI even = {0, 2}, odd = {1, 3};
#else
    const VI even = {0, 4, 2, 6}, odd = {1, 5, 3, 7};
#endif
    V ar = __builtin_shuffle(a0, a1, even), ai = __builtin_shuffle(a0, a1, odd);
    V br = __builtin_shuffle(b0, b1, even), bi = __builtin_shuffle(b0, b1, odd);
    V pr = ar * br - ai * bi, pi = ar * bi + ai * br;
    StU(out + 2 * k, __builtin_shuffle(pr, pi, even));
    StU(out + 2 * k + W, __builtin_shuffle(pr, pi, odd));
  }
  for (; k < n; k++) {
    double ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
    out[2 * k] = ar * br - ai * bi;
    out[2 * k + 1] = ar * bi + ai * br;
  }
}

}  // namespace FFTK_NS
#endif  // FFTK_NS
