// The radix-4 butterflies, the passes over blocks of elements and the
// twiddles of the row passes.
// Part of the transform kernels: included by fft_kernels.h inside the
// namespace of one vector width (FFTK_NS, FFTK_WIDTH); no state of its own.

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
inline const double* TwiddleTable(const KernelPlan& p, int32_t h) {
  return p.Twiddle + 4 * int64_t(p.T) - 4 * int64_t(h);
}

// Element offsets (in doubles) of the frequencies in the output of a
// sub-transform of n points: frequency k sits at the bit-reversal of k.
struct Positions {
  const int32_t* table;
  int32_t stride;
  Positions(const KernelPlan& p, int32_t n) : table(p.BitReverse), stride(2 * p.T / n) {}
  int64_t operator()(int32_t k) const { return int64_t(table[int64_t(k) * stride]) * kElement; }
};

// The radix-4 passes of block sizes s, s/4, ... (and a last radix-2 pass when
// log2 s is odd) over n elements, depth first below kBlockElements.
template <int S>
void Stages(const KernelPlan& p, double* x, int32_t n, int32_t s) {
  while (s >= 4 && s > kBlockElements) {
    Radix4Pass<S>(x, n, s, TwiddleTable(p, s / 2));
    s /= 4;
  }
  for (int32_t b = 0; b < n; b += s) {
    double* block = x + int64_t(b) * kElement;
    int32_t t = s;
    for (; t >= 4; t /= 4) Radix4Pass<S>(block, s, t, TwiddleTable(p, t / 2));
    if (t == 2) Radix2Last(block, s);
  }
}

// ------------------------------------------------------- rows of 3 * 2^b
//
// A row of C = 3 C' values (C' a power of two) takes one radix-3
// decimation-in-frequency level first: the three sequences y_s[j] = w^(j s)
// (x_j + u^s x_(j+C') + u^(2s) x_(j+2C')), u = exp(S 2 pi i / 3), w =
// exp(S 2 pi i / C), each a C'-point transform of the frequencies 3 k' + s,
// which the radix-4 passes then make in place. Frequency 3 k' + s ends in
// element s C' + bitreverse(k').

inline bool ThreeTimesPowerOfTwo(int32_t C) { return (C & (C - 1)) != 0; }

template <int S>
void Radix3Pass(const KernelPlan& p, double* x, int32_t C) {
  const int32_t q = C / 3;
  const int64_t dq = int64_t(q) * kElement;
  const int64_t stride = p.Size3 / C;
  const V half = Splat(0.5), s3 = Splat(S * (0.5 * std::sqrt(3.0)));
  for (int32_t j = 0; j < q; j++) {
    const double* t1 = p.Twiddle3 + 2 * stride * j;
    const double* t2 = p.Twiddle3 + 4 * stride * j;
    const V w1r = Splat(t1[0]), w1i = Splat(S * t1[1]), w2r = Splat(t2[0]), w2i = Splat(S * t2[1]);
    double* a = x + int64_t(j) * kElement;
    FFTK_UNROLL
    for (int o = 0; o < kElement; o += 2 * W) {
      const V ar = Ld(a + o), ai = Ld(a + o + W);
      const V br = Ld(a + dq + o), bi = Ld(a + dq + o + W);
      const V cr = Ld(a + 2 * dq + o), ci = Ld(a + 2 * dq + o + W);
      const V sr = br + cr, si = bi + ci, dr = br - cr, di = bi - ci;
      const V mr = ar - half * sr, mi = ai - half * si;
      const V nr = s3 * di, ni = s3 * dr;  // i S (sqrt 3 / 2) (b - c) = (-nr, ni)
      const V y1r = mr - nr, y1i = mi + ni, y2r = mr + nr, y2i = mi - ni;
      St(a + o, ar + sr);
      St(a + o + W, ai + si);
      St(a + dq + o, y1r * w1r - y1i * w1i);
      St(a + dq + o + W, y1r * w1i + y1i * w1r);
      St(a + 2 * dq + o, y2r * w2r - y2i * w2i);
      St(a + 2 * dq + o + W, y2r * w2i + y2i * w2r);
    }
  }
}

// The C-point transform of a row's elements (a power of two or three times
// one), natural order in, in the order of RowPositions out.
template <int S>
inline void RowStages(const KernelPlan& p, double* x, int32_t C) {
  if (!ThreeTimesPowerOfTwo(C)) return Stages<S>(p, x, C, C);
  Radix3Pass<S>(p, x, C);
  Stages<S>(p, x, C, C / 3);
}

// Element offsets (in doubles) of the frequencies in the output of
// RowStages.
struct RowPositions {
  const int32_t* table;
  int32_t stride;
  int32_t third;  // C / 3 for rows of 3 * 2^b values, else 0
  RowPositions(const KernelPlan& p, int32_t C)
      : table(p.BitReverse),
        stride(2 * p.T / (ThreeTimesPowerOfTwo(C) ? C / 3 : C)),
        third(ThreeTimesPowerOfTwo(C) ? C / 3 : 0) {}
  int64_t operator()(int32_t k) const {
    if (third == 0) return int64_t(table[int64_t(k) * stride]) * kElement;
    const int32_t k3 = k / 3;
    return (int64_t(k - 3 * k3) * third + table[int64_t(k3) * stride]) * kElement;
  }
};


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

// Walks the columns m = 0, Step, 2 Step, ... < C of the four rows rho with
// their twiddles exp(+i rho unit m): body(m, tw) gets tw[h] at column m for
// the rows of half h and rotates each on by one column for every column it
// takes (Step of them). The twiddles are started once and re-seeded at every
// block of kSeedEvery columns: the cosines and sines are computed outside
// the inner loop, which can then keep the twiddles in registers.
template <int Step, class Body>
inline void WalkRowTwiddles(const int32_t* rho, double unit, int32_t C, Body&& body) {
  static_assert(kSeedEvery % Step == 0, "a step never crosses a re-seeding");
  RowTwiddles tw[H];
  FFTK_UNROLL
  for (int h = 0; h < H; h++) {
    double angles[W];
    FFTK_UNROLL
    for (int i = 0; i < W; i++) angles[i] = rho[W * h + i] * unit;
    tw[h].Start(angles);
  }
  for (int32_t b = 0; b < C; b += kSeedEvery) {
    FFTK_UNROLL
    for (int h = 0; h < H; h++) tw[h].Seed(b);
    const int32_t end = b + kSeedEvery < C ? b + kSeedEvery : C;
    for (int32_t m = b; m < end; m += Step) body(m, tw);
  }
}

// The W columns m .. m + W - 1 of the four rows into the row buffer's
// elements, times their twiddles (forward): the rows' real parts at re[k] +
// pos, imaginary parts at im[k] + pos (a null im row reads as zeros).
template <bool MayBeNull>
inline void TwiddleIntoElements(const double* const* re, const double* const* im, int64_t pos, double* rb, int32_t m,
                                RowTwiddles* tw) {
  FFTK_UNROLL
  for (int h = 0; h < H; h++) {
    V rin[W], iin[W];
    TransposeIn<false>(re + W * h, pos, rin);
    TransposeIn<MayBeNull>(im + W * h, pos, iin);
    FFTK_UNROLL
    for (int i = 0; i < W; i++) {
      double* e = rb + int64_t(m + i) * kElement + 2 * W * h;
      St(e, rin[i] * tw[h].wr - iin[i] * tw[h].wi);
      St(e + W, rin[i] * tw[h].wi + iin[i] * tw[h].wr);
      tw[h].Rotate();
    }
  }
}

// The inverse's counterpart: the transformed elements of the W columns m ..
// m + W - 1 (in bit-reversed order, at) times the conjugate twiddles, out to
// the rows' real parts at reRows[k] + pos and imaginary parts at imRows[k] +
// pos (a null imRows row is not written).
template <bool MayBeNull, class At>
inline void TwiddleOutOfElements(const double* rb, const At& at, int32_t m, double* const* reRows,
                                 double* const* imRows, int64_t pos, RowTwiddles* tw) {
  FFTK_UNROLL
  for (int h = 0; h < H; h++) {
    V ar[W], ai[W];
    FFTK_UNROLL
    for (int i = 0; i < W; i++) {
      const double* e = rb + at(m + i) + 2 * W * h;
      V xr = Ld(e), xi = Ld(e + W);
      ar[i] = xr * tw[h].wr + xi * tw[h].wi;
      ai[i] = xi * tw[h].wr - xr * tw[h].wi;
      tw[h].Rotate();
    }
    TransposeOut<false>(ar, reRows + W * h, pos);
    TransposeOut<MayBeNull>(ai, imRows + W * h, pos);
  }
}
