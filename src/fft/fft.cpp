// The real transforms of zero-padded inputs as a four-step decomposition of
// the 2L-point DFT into an R by C matrix (x[j C + m] is row j, column m):
// 2R-point real transforms down the columns, the twiddles exp(+-i pi r m / L)
// and C-point complex transforms along the rows.
//
// The column transforms take the columns eight at a time. Two real columns a
// and b form one complex sequence a + i b, so the eight columns are four
// complex sequences that share every twiddle and fill one element of the
// kernels (see fft_kernels.h); the two real spectra are separated afterwards
// by their conjugate symmetry. The rows are taken four at a time in the same
// way. Every sub-transform is a radix-4 decimation in frequency: natural order
// in, bit-reversed order out; the copies in and out of the column and row
// buffers, which the four-step layout needs anyway, absorb the permutation.
#include "fft/fft.h"

#include <cmath>
#include <cstdlib>

#include "control/runtime.h"
#include "fft/fft_deposit.h"
#include "fft/fft_kernels.h"

FFTStateRecord FFTState;

using namespace fftk;

namespace {

// Raw blocks behind the FFTState buffers, so that a second InitFFT (tests
// build several states in one process) does not leak the first one.
struct RawBlocks {
  void* twiddle = nullptr;
  void* column = nullptr;
  void* row = nullptr;
  void* small = nullptr;
  void* a = nullptr;
  void* b = nullptr;
} Raw;

constexpr double kPi = 3.14159265358979323846;

// Blocks of at most this many elements (16 KB) are finished pass after pass
// while they sit in the first-level cache.
constexpr int32_t kBlockElements = 256;

// The twiddle table of size h: exp(i pi k / h) for k < h.
inline const double* TwiddleTable(int32_t h) { return FFTState.Twiddle + 4 * int64_t(FFTState.T) - 4 * int64_t(h); }

// Element offsets (in doubles) of the frequencies in the output of a
// sub-transform of n points: frequency k sits at the bit-reversal of k.
struct Positions {
  const int32_t* table;
  int32_t stride;
  explicit Positions(int32_t n) : table(FFTState.BitReverse), stride(2 * FFTState.T / n) {}
  int64_t operator()(int32_t k) const { return int64_t(table[int64_t(k) * stride]) * kElement; }
};

// Rows ahead at which the column passes fetch the lines they will need.
constexpr int32_t kAhead = 16;

inline double* Align64(double* p) {
  uintptr_t u = (reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t(63);
  return reinterpret_cast<double*>(u);
}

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

// The angle unit pi / L, formed from the state's sizes as the tables are.
inline double AngleUnit(int32_t R, int32_t C) {
  const FFTStateRecord& f = FFTState;
  return (kPi / f.N) * (double(f.NOverT) / C) * (double(f.T) / R);
}

// Twiddles exp(+i a m) of two matrix rows side by side, by the rotation
// recurrence: re-seeded by a direct cosine and sine at every column index
// divisible by 128, rotated by the angle a after every column. The rotation
// by (cos a, sin a) is written w + w ((cos a - 1) + i sin a), with
// cos a - 1 = -2 sin^2(a/2) held to full relative precision: for the small
// angles of the middle step this keeps the drift over 128 steps near that of
// the direct cosines (the plain product with a rounded cos a drifts about ten
// times more, which costs the largest transforms most of their margin).
struct RowTwiddles {
  double a0, a1;
  v2d cm, s;   // cos a - 1, sin a
  v2d wr, wi;  // exp(i a m) of the current column m
  void Start(double angle0, double angle1) {
    a0 = angle0;
    a1 = angle1;
    // One sine and cosine of the half angle give both parts of the rotation.
    double s0 = std::sin(0.5 * a0), c0 = std::cos(0.5 * a0);
    double s1 = std::sin(0.5 * a1), c1 = std::cos(0.5 * a1);
    cm = v2d{-2.0 * s0 * s0, -2.0 * s1 * s1};
    s = v2d{2.0 * s0 * c0, 2.0 * s1 * c1};
    wr = Splat(1.0);
    wi = Splat(0.0);
  }
  void Seed(int32_t m) {
    if (m == 0) {  // cos 0 and sin 0, exactly
      wr = Splat(1.0);
      wi = Splat(0.0);
      return;
    }
    wr = v2d{std::cos(m * a0), std::cos(m * a1)};
    wi = v2d{std::sin(m * a0), std::sin(m * a1)};
  }
  void Rotate() {
    v2d dr = wr * cm - wi * s;
    v2d di = wr * s + wi * cm;
    wr = wr + dr;
    wi = wi + di;
  }
};

// ---------------------------------------------------------------- columns

// Forward column transforms of columns m0 .. m0+7: the 2R-point real
// transforms of the R values of each column (R zeros implied), written back
// as the packed spectra Y[0], Y[1] (re, im), ..., Y[R] down the 2R rows.
void ForwardColumns(double* x, int32_t R, int32_t C, int32_t m0, double* cb) {
  const int32_t n = 2 * R, q = R / 2;
  const double* tw = TwiddleTable(R);  // exp(i pi k / R)
  // First radix-4 pass fused with the gather: of the four inputs of each
  // butterfly only a = row j and b = row j + R/2 are non-zero.
  for (int32_t j = 0; j < q; j++) {
    const double* pa = x + int64_t(j) * C + m0;
    const double* pb = pa + int64_t(q) * C;
    // The lines are a whole row apart, which the hardware does not foresee:
    // fetch the rows a few steps ahead, and the upper rows that the block
    // will only write.
    if (j + kAhead < q) {
      __builtin_prefetch(pa + kAhead * int64_t(C));
      __builtin_prefetch(pb + kAhead * int64_t(C));
    }
    __builtin_prefetch(x + int64_t(R + 2 * j) * C + m0, 1);
    __builtin_prefetch(x + int64_t(R + 2 * j + 1) * C + m0, 1);
    Twiddles3 w = LoadTwiddles3<1>(tw, R, j);
    double* e0 = cb + int64_t(j) * kElement;
    double* e1 = e0 + int64_t(q) * kElement;
    double* e2 = e1 + int64_t(q) * kElement;
    double* e3 = e2 + int64_t(q) * kElement;
    for (int half = 0; half < kElement; half += 4) {
      v2d ar = LdU(pa + half), ai = LdU(pa + half + 2);
      v2d br = LdU(pb + half), bi = LdU(pb + half + 2);
      St(e0 + half, ar + br);
      St(e0 + half + 2, ai + bi);
      v2d y2r = ar - br, y2i = ai - bi;
      St(e1 + half, y2r * w.w2r - y2i * w.w2i);
      St(e1 + half + 2, y2r * w.w2i + y2i * w.w2r);
      v2d y1r = ar - bi, y1i = ai + br;  // a + i b
      St(e2 + half, y1r * w.w1r - y1i * w.w1i);
      St(e2 + half + 2, y1r * w.w1i + y1i * w.w1r);
      v2d y3r = ar + bi, y3i = ai - br;  // a - i b
      St(e3 + half, y3r * w.w3r - y3i * w.w3i);
      St(e3 + half + 2, y3r * w.w3i + y3i * w.w3r);
    }
  }
  Stages<1>(cb, n, q);

  // Separation: F = Ya + i Yb gives Ya[r] = (F[r] + conj F[2R-r]) / 2 and
  // Yb[r] = (F[r] - conj F[2R-r]) / 2i; lanes (0, 1) of the real half carry
  // columns m0, m0+1 and the imaginary half columns m0+2, m0+3.
  const v2d half = Splat(0.5);
  const Positions at(n);
  {
    const double* f0 = cb + at(0);
    const double* fR = cb + at(R);
    double* out0 = x + m0;
    double* outR = x + int64_t(2 * R - 1) * C + m0;
    for (int k = 0; k < kElement; k += 2) {
      StU(out0 + k, Ld(f0 + k));
      StU(outR + k, Ld(fR + k));
    }
  }
  for (int32_t r = 1; r < R; r++) {
    const double* f = cb + at(r);
    const double* g = cb + at(n - r);
    double* re = x + int64_t(2 * r - 1) * C + m0;
    double* im = re + C;
    for (int h = 0; h < kElement; h += 4) {
      v2d fr = Ld(f + h), fi = Ld(f + h + 2), gr = Ld(g + h), gi = Ld(g + h + 2);
      StU(re + h, half * (fr + gr));
      StU(im + h, half * (fi - gi));
      StU(re + h + 2, half * (fi + gi));
      StU(im + h + 2, half * (gr - fr));
    }
  }
}

// Inverse column transforms of columns m0 .. m0+7: the 2R real outputs of
// each column from its packed spectrum, handed row by row to the sink.
template <class Sink>
void InverseColumns(const double* x, int32_t R, int32_t C, int32_t m0, double* cb, double scale,
                    Sink& sink) {
  const int32_t n = 2 * R;
  // Gather F = Ya + i Yb over all 2R frequencies, the upper half from the
  // conjugate symmetry of the real columns.
  {
    const double* p0 = x + m0;
    const double* pR = x + int64_t(2 * R - 1) * C + m0;
    double* e0 = cb;
    double* eR = cb + int64_t(R) * kElement;
    for (int k = 0; k < kElement; k += 2) {
      St(e0 + k, LdU(p0 + k));
      St(eR + k, LdU(pR + k));
    }
  }
  for (int32_t r = 1; r < R; r++) {
    const double* P = x + int64_t(2 * r - 1) * C + m0;
    const double* Q = P + C;
    if (r + kAhead < R) {
      __builtin_prefetch(P + 2 * kAhead * int64_t(C));
      __builtin_prefetch(Q + 2 * kAhead * int64_t(C));
    }
    double* e = cb + int64_t(r) * kElement;
    double* g = cb + int64_t(n - r) * kElement;
    for (int h = 0; h < kElement; h += 4) {
      v2d pa = LdU(P + h), pb = LdU(P + h + 2), qa = LdU(Q + h), qb = LdU(Q + h + 2);
      St(e + h, pa - qb);
      St(e + h + 2, qa + pb);
      St(g + h, pa + qb);
      St(g + h + 2, pb - qa);
    }
  }
  Stages<-1>(cb, n, n);
  const v2d s = Splat(scale);
  const Positions at(n);
  for (int32_t l = 0; l < n; l++) {
    if (l + kAhead < n) sink.Prefetch(int64_t(l + kAhead) * C + m0);
    const double* e = cb + at(l);
    alignas(16) double v[8];
    for (int k = 0; k < kElement; k += 2) St(v + k, s * Ld(e + k));
    sink(int64_t(l) * C + m0, v);
  }
}

// ------------------------------------------------------------------- rows

// Forward transform of rows rho0 .. rho0+3 (1 <= rho0, rho0 + 3 <= R): the
// row's Y values times exp(+i pi rho m / L), C-point transform, interleaved
// complex output at the row's place (C + 2C (rho - 1)).
void ForwardRows(double* x, int32_t R, int32_t C, int32_t rho0, double unit, double* rb) {
  const double* re[4];
  const double* im[4];
  for (int k = 0; k < 4; k++) {
    int32_t rho = rho0 + k;
    re[k] = x + int64_t(2 * rho - 1) * C;
    im[k] = rho < R ? re[k] + C : nullptr;
  }
  const bool lastIsR = im[3] == nullptr;
  RowTwiddles t01, t23;
  t01.Start(rho0 * unit, (rho0 + 1) * unit);
  t23.Start((rho0 + 2) * unit, (rho0 + 3) * unit);
  const v2d zero = Splat(0.0);
  for (int32_t m = 0; m < C; m += 2) {
    if ((m & 127) == 0) {
      t01.Seed(m);
      t23.Seed(m);
    }
    v2d r0 = LdU(re[0] + m), r1 = LdU(re[1] + m), r2 = LdU(re[2] + m), r3 = LdU(re[3] + m);
    v2d i0 = LdU(im[0] + m), i1 = LdU(im[1] + m), i2 = LdU(im[2] + m);
    v2d i3 = lastIsR ? zero : LdU(im[3] + m);
    double* e = rb + int64_t(m) * kElement;
    for (int step = 0; step < 2; step++) {
      v2d ar = step ? Hi(r0, r1) : Lo(r0, r1), ai = step ? Hi(i0, i1) : Lo(i0, i1);
      v2d br = step ? Hi(r2, r3) : Lo(r2, r3), bi = step ? Hi(i2, i3) : Lo(i2, i3);
      St(e, ar * t01.wr - ai * t01.wi);
      St(e + 2, ar * t01.wi + ai * t01.wr);
      St(e + 4, br * t23.wr - bi * t23.wi);
      St(e + 6, br * t23.wi + bi * t23.wr);
      t01.Rotate();
      t23.Rotate();
      e += kElement;
    }
  }
  Stages<1>(rb, C, C);
  const Positions at(C);
  double* out[4];
  for (int k = 0; k < 4; k++) out[k] = x + int64_t(2 * (rho0 + k) - 1) * C;
  for (int32_t k2 = 0; k2 < C; k2++) {
    const double* e = rb + at(k2);
    v2d ar = Ld(e), ai = Ld(e + 2), br = Ld(e + 4), bi = Ld(e + 6);
    StU(out[0] + 2 * k2, Lo(ar, ai));
    StU(out[1] + 2 * k2, Hi(ar, ai));
    StU(out[2] + 2 * k2, Lo(br, bi));
    StU(out[3] + 2 * k2, Hi(br, bi));
  }
}

// Row 0: the real Y[0] values of all columns, C-point transform, stored as
// the packed half-spectrum in x[0 .. C). Uses lane 0 only.
void ForwardRowZero(double* x, int32_t C, double* rb) {
  const v2d zero = Splat(0.0);
  for (int32_t m = 0; m < C; m++) {
    double* e = rb + int64_t(m) * kElement;
    St(e, v2d{x[m], 0.0});
    St(e + 2, zero);
    St(e + 4, zero);
    St(e + 6, zero);
  }
  Stages<1>(rb, C, C);
  const Positions at(C);
  x[0] = rb[at(0)];
  for (int32_t k = 1; k < C / 2; k++) {
    const double* e = rb + at(k);
    x[2 * k - 1] = e[0];
    x[2 * k] = e[2];
  }
  x[C - 1] = rb[at(C / 2)];
}

// Inverse transform of rows rho0 .. rho0+3: C-point inverse of the row's
// spectrum values, times exp(-i pi rho m / L), real parts into matrix row
// 2 rho - 1 and imaginary parts into row 2 rho. Row R has only its first C/2
// values stored (value C-1-k is the conjugate of value k) and keeps only the
// real part.
void InverseRows(double* x, int32_t R, int32_t C, int32_t rho0, double unit, double* rb) {
  double* base[4];
  for (int k = 0; k < 4; k++) base[k] = x + int64_t(2 * (rho0 + k) - 1) * C;
  const bool lastIsR = rho0 + 3 == R;
  const v2d conj = v2d{1.0, -1.0};
  for (int32_t m = 0; m < C; m++) {
    v2d u0 = LdU(base[0] + 2 * m), u1 = LdU(base[1] + 2 * m), u2 = LdU(base[2] + 2 * m);
    v2d u3;
    if (!lastIsR || m < C / 2)
      u3 = LdU(base[3] + 2 * m);
    else
      u3 = conj * LdU(base[3] + 2 * (C - 1 - m));
    double* e = rb + int64_t(m) * kElement;
    St(e, Lo(u0, u1));
    St(e + 2, Hi(u0, u1));
    St(e + 4, Lo(u2, u3));
    St(e + 6, Hi(u2, u3));
  }
  Stages<-1>(rb, C, C);
  const Positions at(C);
  RowTwiddles t01, t23;
  t01.Start(rho0 * unit, (rho0 + 1) * unit);
  t23.Start((rho0 + 2) * unit, (rho0 + 3) * unit);
  for (int32_t m = 0; m < C; m += 2) {
    if ((m & 127) == 0) {
      t01.Seed(m);
      t23.Seed(m);
    }
    v2d ar[2], ai[2], br[2], bi[2];
    for (int step = 0; step < 2; step++) {
      const double* e = rb + at(m + step);
      v2d xr = Ld(e), xi = Ld(e + 2), yr = Ld(e + 4), yi = Ld(e + 6);
      // times the conjugate twiddle
      ar[step] = xr * t01.wr + xi * t01.wi;
      ai[step] = xi * t01.wr - xr * t01.wi;
      br[step] = yr * t23.wr + yi * t23.wi;
      bi[step] = yi * t23.wr - yr * t23.wi;
      t01.Rotate();
      t23.Rotate();
    }
    StU(base[0] + m, Lo(ar[0], ar[1]));
    StU(base[0] + C + m, Lo(ai[0], ai[1]));
    StU(base[1] + m, Hi(ar[0], ar[1]));
    StU(base[1] + C + m, Hi(ai[0], ai[1]));
    StU(base[2] + m, Lo(br[0], br[1]));
    StU(base[2] + C + m, Lo(bi[0], bi[1]));
    StU(base[3] + m, Hi(br[0], br[1]));
    if (!lastIsR) StU(base[3] + C + m, Hi(bi[0], bi[1]));
  }
}

// Row 0 inverse: the packed half-spectrum x[0 .. C) unpacked into C complex
// values, C-point inverse, real parts into x[0 .. C). Lane 0 only.
void InverseRowZero(double* x, int32_t C, double* rb) {
  const v2d zero = Splat(0.0);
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
    St(e, v2d{re, 0.0});
    St(e + 2, v2d{im, 0.0});
    St(e + 4, zero);
    St(e + 6, zero);
  }
  Stages<-1>(rb, C, C);
  const Positions at(C);
  for (int32_t m = 0; m < C; m++) x[m] = rb[at(m)];
}

template <class Sink>
void InverseTransform(double* z, int32_t L, Sink& sink) {
  int32_t R, C;
  FFTShape(L, R, C);
  const double unit = AngleUnit(R, C);
  double* rb = Align64(FFTState.RowBuffer);
  double* cb = Align64(FFTState.ColumnBuffer);
  InverseRowZero(z, C, rb);
  for (int32_t rho = 1; rho <= R; rho += 4) InverseRows(z, R, C, rho, unit, rb);
  const double scale = 0.5 / L;
  for (int32_t m0 = 0; m0 < C; m0 += 8) InverseColumns(z, R, C, m0, cb, scale, sink);
}

// Receivers of the inverse's outputs, eight consecutive indices at a time.
struct ValuesSink {
  double* out;
  void operator()(int64_t t0, const double* v) {
    for (int k = 0; k < 8; k++) out[t0 + k] = v[k];
  }
  void Prefetch(int64_t t0) { __builtin_prefetch(out + t0, 1); }
};

struct DepositSink {
  double* r;
  int32_t lower, upper;
  void operator()(int64_t t0, const double* v) { DepositGroup(r, t0, v, lower, upper); }
  // The limbs of a group are a third of a row apart from the previous row's.
  void Prefetch(int64_t t0) {
    if (t0 > lower && t0 < upper) __builtin_prefetch(r + t0 / 3 + 3, 1);
  }
};

}  // namespace

// ------------------------------------------------------------------ public

void FFTShape(int32_t L, int32_t& R, int32_t& C) {
  R = 8;
  while (int64_t(R) * R < L) R *= 2;
  C = L / R;
}

int InitFFT(int32_t N) {
  TotalAllocatedBytes = 0;
  FFTStateRecord& f = FFTState;
  std::free(f.BitReverse);
  std::free(Raw.twiddle);
  std::free(Raw.column);
  std::free(Raw.row);
  std::free(Raw.a);
  std::free(Raw.b);
  std::free(Raw.small);
  f = FFTStateRecord{};
  Raw = RawBlocks{};

  f.N = N;
  int32_t T = 2;
  if (N > 4) {
    T = 4;
    while (int64_t(T) * T < N) T *= 2;
  }
  f.T = T;
  // The bit-reversal table is the one buffer not counted as allocated memory.
  f.BitReverse = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * 2 * size_t(T)));
  if (f.BitReverse == nullptr) FatalError("ERROR, cannot allocate the bit-reversal table\n");
  BitReversalTable(f.BitReverse, 2 * T);
  f.NOverT = N / T;

  AllocDoubles(4 * int64_t(T) + 1, &Raw.twiddle, &f.Twiddle);
  for (int32_t k = 0; k < T; k++) {
    f.Twiddle[2 * k] = std::cos(kPi * k / T);
    f.Twiddle[2 * k + 1] = std::sin(kPi * k / T);
  }
  // Size s/2 takes every second entry of size s, so all sizes carry the same values.
  for (int32_t s = T; s > 1; s /= 2) {
    const double* big = f.Twiddle + 4 * int64_t(T) - 4 * int64_t(s);
    double* next = f.Twiddle + 4 * int64_t(T) - 2 * int64_t(s);
    for (int32_t k = 0; k < s / 2; k++) {
      next[2 * k] = big[4 * k];
      next[2 * k + 1] = big[4 * k + 1];
    }
  }
  f.Twiddle[4 * int64_t(T)] = 0.0;

  AllocDoubles(16 * int64_t(T) + 47, &Raw.column, &f.ColumnBuffer);
  AllocDoubles(32 * int64_t(T), &Raw.row, &f.RowBuffer);
  AllocDoubles(2 * int64_t(N) + 2 * int64_t(T), &Raw.a, &f.BufferA);
  AllocDoubles(2 * int64_t(N) + 2 * int64_t(T), &Raw.b, &f.BufferB);
  AllocDoubles(2 * int64_t(T), &Raw.small, &f.SmallBuffer);

  f.CacheReuse = 0;
  f.CacheLength = 0;
  f.CacheDigits = nullptr;
  f.CacheNTTFactor = nullptr;
  f.WindowLower = 0;
  f.WindowUpper = 0;
  return 0;
}

void ForwardFFT(double* x, int32_t L) {
  int32_t R, C;
  FFTShape(L, R, C);
  const double unit = AngleUnit(R, C);
  double* cb = Align64(FFTState.ColumnBuffer);
  double* rb = Align64(FFTState.RowBuffer);
  for (int32_t m0 = 0; m0 < C; m0 += 8) ForwardColumns(x, R, C, m0, cb);
  ForwardRowZero(x, C, rb);
  for (int32_t rho = 1; rho <= R; rho += 4) ForwardRows(x, R, C, rho, unit, rb);
}

namespace {
// Complex products of n interleaved pairs, two at a time.
inline void PairProducts(const double* a, const double* b, double* out, int64_t n) {
  int64_t k = 0;
  for (; k + 2 <= n; k += 2) {
    v2d a0 = LdU(a + 2 * k), a1 = LdU(a + 2 * k + 2);
    v2d b0 = LdU(b + 2 * k), b1 = LdU(b + 2 * k + 2);
    v2d ar = Lo(a0, a1), ai = Hi(a0, a1), br = Lo(b0, b1), bi = Hi(b0, b1);
    v2d pr = ar * br - ai * bi, pi = ar * bi + ai * br;
    StU(out + 2 * k, Lo(pr, pi));
    StU(out + 2 * k + 2, Hi(pr, pi));
  }
  for (; k < n; k++) {
    double ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
    out[2 * k] = ar * br - ai * bi;
    out[2 * k + 1] = ar * bi + ai * br;
  }
}
}  // namespace

void SpectrumProduct(const double* a, const double* b, double* out, int32_t L) {
  int32_t R, C;
  FFTShape(L, R, C);
  double first = a[0] * b[0], last = a[C - 1] * b[C - 1];
  PairProducts(a + 1, b + 1, out + 1, C / 2 - 1);
  out[0] = first;
  out[C - 1] = last;
  PairProducts(a + C, b + C, out + C, (2 * int64_t(L) - C) / 2);
}

void InverseFFT(double* z, int32_t L, double* r) {
  DepositSink sink{r, FFTState.WindowLower, FFTState.WindowUpper};
  InverseTransform(z, L, sink);
}

void InverseFFTValues(double* z, int32_t L, double* out) {
  ValuesSink sink{out};
  InverseTransform(z, L, sink);
}
