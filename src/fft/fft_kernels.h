// Inner kernels of the transforms, shared by fft.cpp only: two-lane double
// vectors (plain SSE2 on x86-64, no FMA: the build forbids contraction) and
// the radix-4 decimation-in-frequency passes.
//
// Every sub-transform works on "elements" of eight doubles laid out as two
// split complex vectors: [re0 re1 | im0 im1 | re2 re3 | im2 im3], four
// independent complex sequences in the four lanes that share one twiddle.
// Eight adjacent columns (or four rows) of the matrix fill one element, so a
// butterfly needs no shuffles and an element is one 64-byte cache line.
#pragma once
#include <cstdint>
#include <cstring>

namespace fftk {

typedef double v2d __attribute__((vector_size(16), __may_alias__));
typedef double v2du __attribute__((vector_size(16), __may_alias__, aligned(8)));
typedef long long v2i __attribute__((vector_size(16)));

inline v2d Ld(const double* p) { return *reinterpret_cast<const v2d*>(p); }
inline void St(double* p, v2d v) { *reinterpret_cast<v2d*>(p) = v; }
inline v2d LdU(const double* p) { return *reinterpret_cast<const v2du*>(p); }
inline void StU(double* p, v2d v) { *reinterpret_cast<v2du*>(p) = v; }
inline v2d Lo(v2d a, v2d b) { return __builtin_shuffle(a, b, v2i{0, 2}); }
inline v2d Hi(v2d a, v2d b) { return __builtin_shuffle(a, b, v2i{1, 3}); }
inline v2d Splat(double x) { return v2d{x, x}; }

constexpr int kElement = 8;  // doubles per element

// One radix-4 butterfly on one split half (re at p, im at p + 2) of four
// elements a quarter block apart. S = +1: exp(+i ...) transform, S = -1: its
// conjugate. Outputs in the order of two radix-2 DIF stages (k mod 4 = 0, 2,
// 1, 3), so a full pass sequence leaves the result in bit-reversed order.
template <int S, bool Twiddled>
inline void Butterfly4(double* p0, double* p1, double* p2, double* p3, v2d w1r, v2d w1i,
                       v2d w2r, v2d w2i, v2d w3r, v2d w3i) {
  v2d ar = Ld(p0), ai = Ld(p0 + 2);
  v2d br = Ld(p1), bi = Ld(p1 + 2);
  v2d cr = Ld(p2), ci = Ld(p2 + 2);
  v2d dr = Ld(p3), di = Ld(p3 + 2);
  v2d t0r = ar + cr, t0i = ai + ci;
  v2d t1r = ar - cr, t1i = ai - ci;
  v2d t2r = br + dr, t2i = bi + di;
  v2d t3r = br - dr, t3i = bi - di;
  St(p0, t0r + t2r);
  St(p0 + 2, t0i + t2i);
  v2d y2r = t0r - t2r, y2i = t0i - t2i;
  v2d y1r, y1i, y3r, y3i;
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
    St(p1, y2r * w2r - y2i * w2i);
    St(p1 + 2, y2r * w2i + y2i * w2r);
    St(p2, y1r * w1r - y1i * w1i);
    St(p2 + 2, y1r * w1i + y1i * w1r);
    St(p3, y3r * w3r - y3i * w3i);
    St(p3 + 2, y3r * w3i + y3i * w3r);
  } else {
    St(p1, y2r);
    St(p1 + 2, y2i);
    St(p2, y1r);
    St(p2 + 2, y1i);
    St(p3, y3r);
    St(p3 + 2, y3i);
  }
}

// The twiddles exp(S i pi k / h), k = j, 2j, 3j, from the table of size h
// (h complex entries, exp(i pi k / h) for k < h); entries past h are the
// negated ones of k - h.
struct Twiddles3 {
  v2d w1r, w1i, w2r, w2i, w3r, w3i;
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
  const v2d one = Splat(1.0), zero = Splat(0.0);
  // Twiddle index outermost: each twiddle set is loaded and broadcast once
  // for all the blocks of the pass.
  for (int32_t b = 0; b < n; b += s) {
    double* p = x + int64_t(b) * kElement;
    for (int half = 0; half < kElement; half += 4)
      Butterfly4<S, false>(p + half, p + dq + half, p + 2 * dq + half, p + 3 * dq + half, one,
                           zero, one, zero, one, zero);
  }
  for (int32_t j = 1; j < q; j++) {
    Twiddles3 w = LoadTwiddles3<S>(table, s / 2, j);
    for (int32_t b = 0; b < n; b += s) {
      double* pj = x + (int64_t(b) + j) * kElement;
      for (int half = 0; half < kElement; half += 4)
        Butterfly4<S, true>(pj + half, pj + dq + half, pj + 2 * dq + half, pj + 3 * dq + half,
                            w.w1r, w.w1i, w.w2r, w.w2i, w.w3r, w.w3i);
    }
  }
}

// The last radix-2 pass (block size 2) when log2 of the size is odd.
inline void Radix2Last(double* x, int32_t n) {
  for (int32_t b = 0; b < n; b += 2) {
    double* p = x + int64_t(b) * kElement;
    for (int k = 0; k < kElement; k += 2) {
      v2d a = Ld(p + k), c = Ld(p + kElement + k);
      St(p + k, a + c);
      St(p + kElement + k, a - c);
    }
  }
}

}  // namespace fftk
