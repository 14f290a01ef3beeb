#include "fft/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "runtime/runtime.h"
#include "fft/fft_convolution.h"
#include "fft/fft_dispatch.h"
#include "runtime/threads.h"
#include "support/fatal.h"

// The engine of this file's products: its tables and its one workspace.
FFTState Engine;

namespace {

using Complex = std::complex<long double>;

// The frequency held by each double of the spectrum layout: spectrum index k,
// and whether the double is its real (0) or imaginary (1) part.
struct Slot {
  int64_t k;
  int part;
};

// The frequencies of the layout, in the order of the doubles 0 .. 2L + C - 1.
std::vector<Slot> LayoutSlots(int32_t L) {
  int32_t R, C;
  FFTShape(L, R, C);
  std::vector<Slot> slots;
  slots.push_back({0, 0});
  for (int64_t k = 1; k < C / 2; k++) slots.push_back({2 * R * k, 0}), slots.push_back({2 * R * k, 1});
  slots.push_back({L, 0});
  for (int64_t r = 1; r <= R; r++)
    for (int64_t k = 0; k < C; k++) slots.push_back({r + 2 * R * k, 0}), slots.push_back({r + 2 * R * k, 1});
  EXPECT_EQ(int64_t(slots.size()), 2 * int64_t(L) + C);
  return slots;
}

// exp(+i pi j / L) for j < 2L, in long double.
std::vector<Complex> Roots(int32_t L) {
  std::vector<Complex> w(2 * size_t(L));
  const long double pi = 3.141592653589793238462643383279502884L;
  for (int64_t j = 0; j < 2 * L; j++) w[j] = std::polar(1.0L, pi * j / L);
  return w;
}

// X[k] = sum of x[t] exp(+i pi t k / L), the 2L-point DFT of x padded with L zeros.
Complex NaiveForward(const std::vector<double>& x, int64_t k, const std::vector<Complex>& w) {
  const int64_t L = int64_t(x.size());
  Complex s = 0;
  for (int64_t t = 0; t < L; t++) s += (long double)x[t] * w[(t * k) % (2 * L)];
  return s;
}

std::vector<double> RandomPieces(int64_t n, std::mt19937_64& rng, int lo = -5000, int hi = 5000) {
  std::uniform_int_distribution<int> piece(lo, hi);
  std::vector<double> x(n);
  for (double& v : x) v = piece(rng);
  return x;
}

// Runs a test body with the column transforms split from the given number
// of rows on, then restores the normal choice: long column transforms are
// split between the column and row passes, which the small lengths of these
// tests reach only with a low threshold.
struct SplitColumnsFrom {
  int32_t saved = Engine.Tables.SplitRows;
  explicit SplitColumnsFrom(int32_t rows) { Engine.Tables.SplitRows = rows; }
  ~SplitColumnsFrom() { Engine.Tables.SplitRows = saved; }
};
const int32_t kSplitSettings[] = {FFTTables().SplitRows, 16};

TEST(InitFFT, TableSizeAndCountedMemory) {
  struct Case { int32_t N, T; };
  for (Case c : {Case{1 << 20, 1 << 10}, Case{1 << 21, 1 << 11}, Case{4, 2}, Case{256, 16}, Case{512, 32}}) {
    TotalAllocatedBytes = 12345;
    EXPECT_EQ(InitFFT(Engine, c.N), 0);
    EXPECT_EQ(Engine.Tables.N, c.N);
    EXPECT_EQ(Engine.Tables.T, c.T) << c.N;
    EXPECT_EQ(Engine.Tables.NOverT, c.N / c.T);
    // Every buffer but the bit-reversal table, counted from zero: twiddles,
    // a column and a row buffer per thread (each lane from a cache line: at
    // least 16T + 47 and 32T doubles, and 8 for the alignment), A, B, small
    // and the multiplication scratch of N/3 limbs (each AllocDoubles adds
    // one double). With threads, A and B keep room for eight merges a thread
    // (rounded up to a power of two) side by side, 2T + 16 doubles each.
    const int64_t T = c.T, N = c.N;
    int64_t merges = ThreadCount() > 1 ? 8 : 0;
    while (merges > 0 && merges < 8 * ThreadCount()) merges *= 2;
    EXPECT_EQ(Engine.Work.Lanes, ThreadCount());
    EXPECT_GE(FFTLaneBytes(int32_t(T)), 8 * (16 * T + 47 + 32 * T));
    EXPECT_LT(FFTLaneBytes(int32_t(T)), 8 * (16 * T + 47 + 32 * T + 8));
    const int64_t lanes = ThreadCount() * FFTLaneBytes(int32_t(T)) / 8 + 8;
    // From T = 32 on, the radix-3 table of 3T/4 complex values.
    const int64_t three = T >= 32 ? 2 * (3 * T / 4) + 1 : 0;
    EXPECT_EQ(Engine.Tables.Size3, T >= 32 ? 3 * T / 4 : 0);
    int64_t doubles = (4 * T + 1) + three + lanes + 2 * (2 * N + 2 * T + merges * (2 * T + 16)) + 2 * T + N / 3;
    EXPECT_EQ(TotalAllocatedBytes, 8 * doubles + 6 * 8) << c.N;
    EXPECT_EQ(Engine.Work.Tables, &Engine.Tables);
    EXPECT_EQ(Engine.Work.CacheLength, 0);
    EXPECT_EQ(Engine.Work.CacheDigits, nullptr);
    EXPECT_EQ(Engine.Work.CacheNTTFactor, nullptr);
  }
}

TEST(InitFFT, TwiddleTablesOfEverySizeCarryTheSameValues) {
  InitFFT(Engine, 1 << 12);
  const int32_t T = Engine.Tables.T;
  ASSERT_EQ(T, 64);
  for (int32_t s = T; s >= 1; s /= 2) {
    const double* table = Engine.Tables.Twiddle + 4 * T - 4 * s;
    for (int32_t k = 0; k < s; k++) {
      // Bit-identical to the size-T entry k T / s.
      EXPECT_EQ(table[2 * k], Engine.Tables.Twiddle[2 * (k * (T / s))]);
      EXPECT_EQ(table[2 * k + 1], Engine.Tables.Twiddle[2 * (k * (T / s)) + 1]);
      EXPECT_NEAR(table[2 * k], std::cos(M_PI * k / s), 1e-16);
      EXPECT_NEAR(table[2 * k + 1], std::sin(M_PI * k / s), 1e-16);
    }
  }
  for (int32_t j = 0; j < 2 * T; j++) {
    int32_t rev = 0;
    for (int32_t b = 1, v = j; b < 2 * T; b *= 2, v /= 2) rev = 2 * rev + (v & 1);
    EXPECT_EQ(Engine.Tables.BitReverse[j], rev);
  }
}

TEST(FFTShape, RowsAndColumns) {
  struct Case { int32_t L, R, C; };
  for (Case c : {Case{256, 16, 16}, Case{512, 32, 16}, Case{1 << 21, 1 << 11, 1 << 10}, Case{1 << 22, 1 << 11, 1 << 11},
                 Case{768, 32, 24}, Case{3 << 20, 1 << 11, 3 << 9}, Case{3 << 21, 1 << 12, 3 << 9}}) {
    int32_t R, C;
    FFTShape(c.L, R, C);
    EXPECT_EQ(R, c.R) << c.L;
    EXPECT_EQ(C, c.C) << c.L;
  }
}

// The smallest length that holds the pieces: powers of two from 256, three
// times a power of two from 3072; the limit as Upper2Power applies it.
TEST(FFTProductLength, SmallestLengthThatHoldsThePieces) {
  struct Case { int64_t pieces, limit; int32_t L; };
  for (Case c : {Case{1, 1 << 20, 256}, Case{5, 8, 256}, Case{257, 1 << 20, 512}, Case{700, 1 << 20, 1024},
                 Case{1025, 1 << 20, 2048}, Case{2049, 1 << 20, 3072}, Case{3072, 1 << 20, 3072},
                 Case{3073, 1 << 20, 4096}, Case{4097, 1 << 20, 6144}, Case{6145, 1 << 20, 8192},
                 Case{(1 << 20) + 1, 1 << 21, 3 << 19}, Case{(3 << 19) + 1, 1 << 21, 1 << 21},
                 Case{(1 << 29) + 1, 1 << 30, 3 << 28}})
    EXPECT_EQ(FFTProductLength(c.pieces, c.limit), c.L) << c.pieces;
  EXPECT_FATAL(FFTProductLength(1500000, 1 << 20), "Error in Upper2Power , N=1500000 is too big");
  // A piece product takes 3 * 2^k unless its long factor then needs so
  // many more parts that the power of two above costs less.
  struct PieceCase { int64_t shortPieces, longPieces; int32_t L; };
  for (PieceCase c : {PieceCase{150000, 150000, 3 << 16}, PieceCase{150000, 900000, 3 << 16},
                      PieceCase{150000, 786432, 1 << 18}, PieceCase{150000, 524288, 1 << 18},
                      PieceCase{1500, 100000, 2048}})
    EXPECT_EQ(FFTPieceProductLength(c.shortPieces, c.longPieces, 1 << 20), c.L) << c.longPieces;
}

TEST(ForwardFFT, UnitImpulseGivesOneAtEveryFrequency) {
  InitFFT(Engine, 1 << 16);
  for (int32_t L : {256, 512, 2048, 1 << 15, 1 << 16}) {
    int32_t R, C;
    FFTShape(L, R, C);
    std::vector<double> x(2 * size_t(L) + C, 7.0);
    std::fill(x.begin(), x.begin() + L, 0.0);
    x[0] = 1.0;
    ForwardFFT(Engine.Work, x.data(), L);
    EXPECT_EQ(x[0], 1.0);
    EXPECT_EQ(x[C - 1], 1.0);
    int bad = 0;
    for (int64_t i = 1; i < C - 1; i += 2) bad += std::fabs(x[i] - 1.0) > 1e-14 || std::fabs(x[i + 1]) > 1e-14;
    for (int64_t i = C; i < 2 * int64_t(L) + C; i += 2) bad += std::fabs(x[i] - 1.0) > 1e-14 || std::fabs(x[i + 1]) > 1e-14;
    EXPECT_EQ(bad, 0) << "L=" << L;
  }
}

// Every double of the layout, the C extra doubles past 2L included, against a
// long-double DFT; for lengths below and equal to the state's N.
TEST(ForwardFFT, MatchesDirectTransformInTheLayout) {
  std::mt19937_64 rng(1);
  for (int32_t split : kSplitSettings)
  for (int32_t N : {1024, 4096}) {
    InitFFT(Engine, N);
    SplitColumnsFrom setting(split);
    for (int32_t L : {256, 512, 768, 1024, 1536, 2048, 3072}) {
      if (L > N) continue;
      std::vector<double> x = RandomPieces(L, rng);
      std::vector<Complex> w = Roots(L);
      std::vector<double> spectrum(x);
      spectrum.resize(2 * size_t(L) + L / 2);
      ForwardFFT(Engine.Work, spectrum.data(), L);
      std::vector<Slot> slots = LayoutSlots(L);
      double worst = 0;
      for (size_t i = 0; i < slots.size(); i++) {
        Complex X = NaiveForward(x, slots[i].k, w);
        long double expected = slots[i].part ? X.imag() : X.real();
        worst = std::max(worst, double(std::fabs(expected - spectrum[i])));
      }
      // Inputs of 5000 summed over L terms: rounding far below 1e-6 of it.
      EXPECT_LT(worst, 1e-7) << "N=" << N << " L=" << L << " split from " << split;
    }
  }
}

// A random spectrum in the layout (positions 0 and C-1 real) against the
// direct inverse z[t] = sum over the 2L frequencies, conjugates included.
TEST(InverseFFTValues, MatchesDirectInverse) {
  std::mt19937_64 rng(2);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  InitFFT(Engine, 2048);
  for (int32_t split : kSplitSettings)
  for (int32_t L : {256, 768, 1024, 1536, 2048}) {
    SplitColumnsFrom setting(split);
    int32_t R, C;
    FFTShape(L, R, C);
    std::vector<Slot> slots = LayoutSlots(L);
    std::vector<Complex> Z(2 * size_t(L), 0);
    std::vector<double> spectrum(2 * size_t(L) + C);
    for (int64_t i = 0; i < 2 * int64_t(L); i++) spectrum[i] = u(rng);
    for (int64_t i = 0; i < 2 * int64_t(L); i++) {
      Complex& v = Z[slots[i].k];
      v = slots[i].part ? Complex(v.real(), spectrum[i]) : Complex(spectrum[i], v.imag());
    }
    // The layout holds one of every pair of conjugate frequencies.
    for (int64_t i = 0; i < 2 * int64_t(L); i++)
      if (slots[i].k != 0 && slots[i].k != L) Z[2 * L - slots[i].k] = std::conj(Z[slots[i].k]);
    std::vector<Complex> w = Roots(L);
    std::vector<double> out(2 * size_t(L));
    InverseFFTValues(Engine.Work, spectrum.data(), L, out.data());
    double worst = 0;
    for (int64_t t = 0; t < 2 * L; t++) {
      long double z = 0;
      for (int64_t k = 0; k < 2 * L; k++) z += (Z[k] * std::conj(w[(t * k) % (2 * L)])).real();
      worst = std::max(worst, double(std::fabs(z / (2 * L) - out[t])));
    }
    EXPECT_LT(worst, 1e-14) << "L=" << L << " split from " << split;
  }
}

uint64_t MulMod(uint64_t a, uint64_t b, uint64_t p) { return uint64_t((unsigned __int128)a * b % p); }

// Sum of c[t] point^t modulo p, for integer coefficients of either sign.
uint64_t EvaluateMod(const std::vector<double>& c, uint64_t point, uint64_t p) {
  uint64_t s = 0;
  for (size_t t = c.size(); t-- > 0;) {
    int64_t v = int64_t(c[t]) % int64_t(p);
    s = (MulMod(s, point, p) + uint64_t(v < 0 ? v + int64_t(p) : v)) % p;
  }
  return s;
}

// Forward, SpectrumProduct and inverse give the linear convolution: compared
// in full with a direct convolution at small lengths; at large lengths every
// output is checked to be near an integer and the rounded outputs satisfy
// a(q) b(q) = c(q) modulo a prime at random points (a polynomial identity
// that a single wrong coefficient breaks), plus direct checks at sampled indices.
TEST(Convolution, ExactLinearConvolutionOfFourDigitPieces) {
  std::mt19937_64 rng(3);
  InitFFT(Engine, 1 << 16);
  struct Case { int32_t L, na, nb; bool full; };
  for (int32_t split : kSplitSettings)
  for (Case c : {Case{256, 256, 256, true}, Case{256, 1, 200, true}, Case{1024, 1024, 700, true},
                 Case{4096, 4096, 4096, true}, Case{768, 768, 768, true}, Case{1536, 1536, 1000, true},
                 Case{3072, 3072, 3072, true}, Case{1 << 14, 1 << 14, 1 << 14, false},
                 Case{3 << 14, 3 << 14, 3 << 14, false}, Case{3 << 13, 3 << 13, 5000, false},
                 Case{1 << 16, 1 << 16, 1 << 16, false}, Case{1 << 16, 3000, 1 << 16, false}}) {
    SplitColumnsFrom setting(split);
    int32_t R, C;
    FFTShape(c.L, R, C);
    std::vector<double> a = RandomPieces(c.na, rng), b = RandomPieces(c.nb, rng);
    std::vector<double> fa(2 * size_t(c.L) + C, 0.0), fb(2 * size_t(c.L) + C, 0.0);
    std::copy(a.begin(), a.end(), fa.begin());
    std::copy(b.begin(), b.end(), fb.begin());
    ForwardFFT(Engine.Work, fa.data(), c.L);
    ForwardFFT(Engine.Work, fb.data(), c.L);
    SpectrumProduct(fa.data(), fb.data(), fb.data(), c.L);
    std::vector<double> out(2 * size_t(c.L));
    InverseFFTValues(Engine.Work, fb.data(), c.L, out.data());

    double distance = 0;
    for (double& v : out) {
      double n = std::nearbyint(v);
      distance = std::max(distance, std::fabs(v - n));
      v = n;
    }
    EXPECT_LT(distance, 0.05) << "L=" << c.L << " split from " << split;
    auto direct = [&](int64_t t) {
      int64_t s = 0;
      for (int64_t i = std::max<int64_t>(0, t - c.nb + 1); i <= t && i < c.na; i++) s += int64_t(a[i]) * int64_t(b[t - i]);
      return s;
    };
    if (c.full) {
      int bad = 0;
      for (int64_t t = 0; t < 2 * c.L; t++) bad += int64_t(out[t]) != direct(t);
      EXPECT_EQ(bad, 0) << "L=" << c.L << " split from " << split;
    } else {
      const uint64_t p = 2305843009213693951ull;  // 2^61 - 1
      for (uint64_t q : {uint64_t(rng() % p), uint64_t(rng() % p)})
        EXPECT_EQ(EvaluateMod(out, q, p), MulMod(EvaluateMod(a, q, p), EvaluateMod(b, q, p), p)) << "L=" << c.L << " split from " << split;
      for (int64_t t : {int64_t(0), int64_t(c.L) - 1, int64_t(c.L), int64_t(c.na + c.nb - 2), int64_t(2 * c.L - 1),
                        int64_t(rng() % (2 * c.L))})
        EXPECT_EQ(int64_t(out[t]), direct(t)) << "L=" << c.L << " t=" << t;
    }
  }
}

// The margin left to the rounding: the largest |x - round(x)| of a product
// of two full-size factors at 2^16, for random limbs and for limbs whose
// pieces are all at the balanced maximum (9999, 9998, 5000). The bounds hold
// with a factor of three to four to spare; twiddles drifting as a plainly
// rounded rotation drifts (about ten times more) break them. The length
// 3 * 2^14 below it, with its radix-3 level, stays within the same bounds.
TEST(Convolution, RoundingMarginOfFullSizeProducts) {
  InitFFT(Engine, 1 << 16);
  std::mt19937_64 rng(4);
  std::uniform_int_distribution<int64_t> limb(0, 999999999999LL);
  struct Case { bool largest; double bound; };
  for (int32_t L : {1 << 16, 3 << 14})
  for (Case c : {Case{false, 5e-5}, Case{true, 1e-2}}) {
    const int32_t n = L / 3;
    std::vector<double> a(n), b(n);
    for (int32_t k = 0; k < n; k++) {
      a[k] = c.largest ? 500099989999.0 : double(limb(rng));
      b[k] = c.largest ? 500099989999.0 : double(limb(rng));
    }
    ForwardPieces(Engine.Work, a.data(), n, Engine.Work.BufferA, L);
    ForwardPieces(Engine.Work, b.data(), n, Engine.Work.BufferB, L);
    SpectrumProduct(Engine.Work.BufferA, Engine.Work.BufferB, Engine.Work.BufferB, L);
    std::vector<double> out(2 * size_t(L));
    InverseFFTValues(Engine.Work, Engine.Work.BufferB, L, out.data());
    double distance = 0;
    for (double v : out) distance = std::max(distance, std::fabs(v - std::nearbyint(v)));
    EXPECT_LT(distance, c.bound) << (c.largest ? "largest pieces" : "random limbs") << " L=" << L;
  }
}

TEST(SpectrumProduct, RealEndsAndComplexPairsInPlace) {
  InitFFT(Engine, 1024);
  const int32_t L = 512;
  int32_t R, C;
  FFTShape(L, R, C);
  std::vector<double> a(2 * L + C), b(2 * L + C);
  for (int64_t i = 0; i < 2 * L + C; i++) a[i] = double(i % 7) - 3, b[i] = double(i % 5) + 1;
  std::vector<double> expected(2 * L);
  expected[0] = a[0] * b[0];
  expected[C - 1] = a[C - 1] * b[C - 1];
  for (int64_t i = 1; i < 2 * L - 1; i += 2) {
    if (i == C - 1) i++;
    expected[i] = a[i] * b[i] - a[i + 1] * b[i + 1];
    expected[i + 1] = a[i] * b[i + 1] + a[i + 1] * b[i];
  }
  SpectrumProduct(a.data(), b.data(), a.data(), L);
  for (int64_t i = 0; i < 2 * L; i++) EXPECT_EQ(a[i], expected[i]) << i;
}

// The merges' a b + c d in one pass: each product and the sum as a plain
// scan forms them, on both vector widths, for a length whose pairs are one
// block, a 3 * 2^k one and one cut into parallel blocks; the sum replaces
// one factor.
TEST(SpectrumProduct, SumOfTwoInOnePassOnBothVectorPaths) {
  const fftk::VectorPath initial = fftk::ActiveVectorPath();
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> value(-1e6, 1e6);
  for (fftk::VectorPath path : {fftk::VectorPath::SSE2, fftk::VectorPath::AVX2}) {
    if (!fftk::SelectVectorPath(path)) continue;
    for (int32_t L : {512, 3072, 1 << 16}) {
      int32_t R, C;
      FFTShape(L, R, C);
      std::vector<double> a(2 * L + C), b(2 * L + C), c(2 * L + C), d(2 * L + C);
      for (std::vector<double>* x : {&a, &b, &c, &d})
        for (double& v : *x) v = value(random);
      std::vector<double> expected(2 * L);
      expected[0] = a[0] * b[0] + c[0] * d[0];
      expected[C - 1] = a[C - 1] * b[C - 1] + c[C - 1] * d[C - 1];
      for (int64_t i = 1; i < 2 * L - 1; i += 2) {
        if (i == C - 1) i++;
        const double pr = a[i] * b[i] - a[i + 1] * b[i + 1], pi = a[i] * b[i + 1] + a[i + 1] * b[i];
        const double qr = c[i] * d[i] - c[i + 1] * d[i + 1], qi = c[i] * d[i + 1] + c[i + 1] * d[i];
        expected[i] = pr + qr;
        expected[i + 1] = pi + qi;
      }
      SpectrumProductSum(a.data(), b.data(), c.data(), d.data(), b.data(), L);
      for (int64_t i = 0; i < 2 * L; i++) ASSERT_EQ(b[i], expected[i]) << "L=" << L << " at " << i;
    }
  }
  fftk::SelectVectorPath(initial);
}

}  // namespace
