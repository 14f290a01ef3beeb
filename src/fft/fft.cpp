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
// From 1024 rows on, one radix-4 level of each column transform is done in
// the row pass instead (see the split column transforms in fft_kernels.h),
// so that the column buffers stay in the second-level cache.
//
// A product's second factor is never stored as a spectrum: ProductFFT runs
// its forward row pass, the point-wise product and the inverse row pass
// block by block in the row buffer, and the forward column passes split the
// limbs of a factor as they read them (fft_sources.h). The split inverse
// column pass leaves its outputs in the matrix and deposits them into the
// limbs in a pass down the output rows (fft_split_columns.h).
//
// The transforms themselves live in the kernel files of fft_kernels.h,
// compiled here once for SSE2 and once for AVX2; the public functions hand
// them the tables and buffers of a workspace and dispatch to one width.
#include "fft/fft.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "fft/fft_dispatch.h"
#include "runtime/parallel.h"
#include "runtime/runtime.h"

#define FFTK_NS fft_sse2
#define FFTK_WIDTH 2
#include "fft/fft_kernels.h"
#undef FFTK_NS
#undef FFTK_WIDTH

#pragma GCC push_options
#pragma GCC target("avx2")
#define FFTK_NS fft_avx2
#define FFTK_WIDTH 4
#include "fft/fft_kernels.h"
#undef FFTK_NS
#undef FFTK_WIDTH
#pragma GCC pop_options

namespace {

constexpr double kPi = 3.14159265358979323846;

// The angle unit pi / L of the row twiddles (for a power of two L the
// quotient is exact: pi scaled by a power of two).
inline double AngleUnit(int32_t R, int32_t C) { return kPi / (double(R) * double(C)); }

// Clang (the sanitizer builds) ignores the target pragmas above: its four-lane
// kernels are made of SSE2 instructions, slower but with the same bits.
bool ProcessorHasAVX2() { return __builtin_cpu_supports("avx2"); }

// The vector width of the transforms, decided once for the process: both
// widths give the same bits, so it is a choice of speed, not of results.
fftk::VectorPath& Path() {
  static fftk::VectorPath path = ProcessorHasAVX2() ? fftk::VectorPath::AVX2 : fftk::VectorPath::SSE2;
  return path;
}

inline bool Wide() { return Path() == fftk::VectorPath::AVX2; }

inline fftk::KernelPlan PlanOf(const FFTWorkspace& w, int32_t L) {
  const FFTTables& t = *w.Tables;
  return fftk::KernelPlan{t.Twiddle,   t.BitReverse, t.T,          t.Twiddle3,           t.Size3,
                          t.SplitRows, w.ColumnBuffer, w.RowBuffer, w.Lanes, w.LaneStride,
                          L >= t.ParallelLength, L >= t.StreamLength};
}

// Doubles of one lane: the column buffer, then the row buffer, each from a
// cache line on, so that every lane's buffers align as lane 0's do.
// Pairs per block of the point-wise product (256 KB of each operand), and
// the length from which it runs in parallel.
constexpr int64_t kProductBlock = 1 << 14;
constexpr int32_t kParallelProduct = 1 << 15;

inline int64_t LaneColumnDoubles(int64_t T) { return (16 * T + 47 + 7) / 8 * 8; }
inline int64_t LaneDoubles(int64_t T) { return LaneColumnDoubles(T) + 32 * T; }

void FreeTables(FFTTables& t) {
  std::free(t.BitReverse);
  std::free(t.TwiddleBlock);
  std::free(t.Twiddle3Block);
  std::free(t.LaneBlock);
  t = FFTTables{};
}

// Measured: from 1024 rows (L = 2^19) on, the split column transforms win.
constexpr int32_t kSplitRows = 1024;
// Measured: below this length a transform is over before threads would gain.
constexpr int32_t kParallelLength = 1 << 15;
// From this length on (a matrix of 64 MiB, twice the last-level cache here)
// the column passes' rows would leave the caches before they are read
// again, and stores past the caches win; below it, one thread measured
// slower with them (the rows stayed in cache until the next pass).
constexpr int32_t kStreamLength = 1 << 22;

// Measured (one thread, a product of 2^k-limb factors in 3 * 2^k against
// 2^(k+2)): from 3072 on the lengths 3 * 2^k take 0.67-0.92 of the time of
// the power of two above; at 768 and 1536, with their short rows, more.
constexpr int32_t kShortestThreeLength = 3072;
// The time of a transform of length 3 * 2^k against one of 2^(k+2) there:
// the middle of those figures.
constexpr double kThreeCost = 0.8;

// The rows of C values that hold x[0 .. count): the one holding the last
// value is read whole, so its tail is zeroed.
int32_t ZeroLastRowTail(double* x, int32_t C, int64_t count) {
  const int32_t rows = int32_t((count + C - 1) / C);
  for (int64_t t = count; t < int64_t(rows) * C; t++) x[t] = 0.0;
  return rows;
}

}  // namespace

fftk::VectorPath fftk::ActiveVectorPath() { return Path(); }

bool fftk::SelectVectorPath(VectorPath path) {
  if (path == VectorPath::AVX2 && !ProcessorHasAVX2()) return false;
  Path() = path;
  return true;
}

// ------------------------------------------------------------------ public

void FFTShape(int32_t L, int32_t& R, int32_t& C) {
  R = 8;
  while (int64_t(R) * R < L) R *= 2;
  C = L / R;
}

int32_t FFTProductLength(int64_t pieces, int64_t limit) {
  // The power of two ends the run, as the sizing rule does, when even it
  // exceeds the limit; three quarters of it hold the pieces or not.
  const int32_t p = Upper2Power(pieces, limit);
  const int32_t three = 3 * (p / 4);
  return three >= kShortestThreeLength && three >= pieces ? three : p;
}

int32_t FFTPieceProductLength(int64_t shortPieces, int64_t longPieces, int64_t limit) {
  const int32_t p = Upper2Power(shortPieces, limit);
  const int32_t three = FFTProductLength(shortPieces, limit);
  if (three == p) return p;
  // One transform of the short factor, then two for each part of the long
  // one (parts of L pieces): the shorter length takes more parts.
  auto cost = [&](int32_t L) { return double(1 + 2 * ((longPieces + L - 1) / L)); };
  return kThreeCost * cost(three) < cost(p) ? three : p;
}

int InitFFT(FFTState& s, int32_t N) {
  TotalAllocatedBytes = 0;
  FreeFFT(s);
  FFTTables& f = s.Tables;

  f.N = N;
  f.SplitRows = kSplitRows;
  f.ParallelLength = kParallelLength;
  f.StreamLength = kStreamLength;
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

  AllocDoubles(4 * int64_t(T) + 1, &f.TwiddleBlock, &f.Twiddle);
  for (int32_t k = 0; k < T; k++) {
    f.Twiddle[2 * k] = std::cos(kPi * k / T);
    f.Twiddle[2 * k + 1] = std::sin(kPi * k / T);
  }
  // Size s/2 takes every second entry of size s, so all sizes carry the same values.
  for (int32_t z = T; z > 1; z /= 2) {
    const double* big = f.Twiddle + 4 * int64_t(T) - 4 * int64_t(z);
    double* next = f.Twiddle + 4 * int64_t(T) - 2 * int64_t(z);
    for (int32_t k = 0; k < z / 2; k++) {
      next[2 * k] = big[4 * k];
      next[2 * k + 1] = big[4 * k + 1];
    }
  }
  f.Twiddle[4 * int64_t(T)] = 0.0;
  // The radix-3 table: angles up to pi straight from their cosine and sine,
  // the rest as conjugates of those (exp(2 pi i (S - k) / S)).
  if (T >= 32) {
    const int32_t S = 3 * (T / 4);
    f.Size3 = S;
    AllocDoubles(2 * int64_t(S), &f.Twiddle3Block, &f.Twiddle3);
    for (int32_t k = 0; k < S; k++) {
      const int32_t j = 2 * k <= S ? k : S - k;
      const double angle = 2.0 * kPi * j / S;
      f.Twiddle3[2 * k] = std::cos(angle);
      f.Twiddle3[2 * k + 1] = 2 * k <= S ? std::sin(angle) : -std::sin(angle);
    }
  }
  f.Lanes = ThreadCount();
  f.LaneStride = LaneDoubles(T);
  AllocDoubles(f.Lanes * f.LaneStride + 8, &f.LaneBlock, &f.LaneBase);
  f.LaneBase = fft_sse2::Align64(f.LaneBase);
  NewFFTWorkspace(f, s.Work);
  return 0;
}

void NewFFTWorkspace(const FFTTables& t, FFTWorkspace& w, int32_t length) {
  w = FFTWorkspace{};
  w.Tables = &t;
  w.N = length > 0 && length < t.N ? length : t.N;
  w.T = t.T;
  const int64_t N = w.N, T = t.T;
  w.Lanes = t.Lanes;
  w.LaneStride = t.LaneStride;
  w.ColumnBuffer = t.LaneBase;
  w.RowBuffer = t.LaneBase + LaneColumnDoubles(T);
  const int64_t buffer = 2 * N + 2 * T + FFTBufferSpareDoubles(t.T, t.Lanes);
  AllocDoubles(buffer, &w.Blocks[2], &w.BufferA);
  AllocDoubles(buffer, &w.Blocks[3], &w.BufferB);
  // Start the spectra on a cache line, so that every eight columns of the
  // matrix are one line: the column passes then fetch one line per row
  // instead of two. The buffers keep room for their largest use (2N + C
  // doubles, or two spectra of length N/2 and their run-over, 2N + 3T/2)
  // and for the NTT product's 2N: the shift costs at most 7 of their
  // 2T + 1 spare doubles.
  w.BufferA = fft_sse2::Align64(w.BufferA);
  w.BufferB = fft_sse2::Align64(w.BufferB);
  AllocDoubles(2 * T, &w.Blocks[4], &w.SmallBuffer);
  // One transform takes factors of at most floor(N/3) limbs: the piece
  // products keep the next piece of their long factor here.
  AllocDoubles(N / 3, &w.Blocks[5], &w.MulScratch);
  w.MulScratch[N / 3] = 0.0;
}

int64_t FFTBufferSpareDoubles(int32_t T, int32_t lanes) {
  if (lanes <= 1) return 0;
  // Eight merges a thread (a power of two of them), each a row length of at
  // most T, a column length of at most T and a cache-line move past its spectra.
  int64_t merges = 8;
  for (int32_t t = 1; t < lanes; t *= 2) merges *= 2;
  return merges * (2 * int64_t(T) + 16);
}

int64_t FFTWorkBufferDoubles(const FFTWorkspace& w) {
  // NewFFTWorkspace's 2N + 2T (+1) doubles and spare, less the move to a cache line.
  return 2 * int64_t(w.N) + 2 * int64_t(w.T) + FFTBufferSpareDoubles(w.T, w.Lanes) - 8;
}

int64_t FFTLaneBytes(int32_t T) { return 8 * LaneDoubles(T); }

bool FFTServesThreads(const FFTTables& t) { return t.Lanes >= ThreadCount(); }

void FreeFFTWorkspace(FFTWorkspace& w) {
  for (void* b : w.Blocks) std::free(b);
  w = FFTWorkspace{};
}

void FreeFFT(FFTState& s) {
  FreeFFTWorkspace(s.Work);
  FreeTables(s.Tables);
}

void ForwardFFT(FFTWorkspace& w, double* x, int32_t L) { ForwardFFTOfFirst(w, x, L, L); }

namespace {
// The forward transform into x of the values that src gives for x[0 ..
// count); readBytes: what src reads for them.
template <class Source>
void ForwardOf(FFTWorkspace& w, const Source& src, double* x, int32_t L, int32_t C, int32_t R, int32_t rows,
               int64_t readBytes) {
  const double unit = AngleUnit(R, C);
  const fftk::KernelPlan p = PlanOf(w, L);
  // The column pass reads the values and writes the whole array, the row
  // pass reads and writes it.
  const int64_t whole = 16 * int64_t(L);
  CountTraffic(w, readBytes, whole);
  CountTraffic(w, whole, whole);
  if (Wide())
    fft_avx2::ForwardTransform(p, src, x, R, C, unit, rows);
  else
    fft_sse2::ForwardTransform(p, src, x, R, C, unit, rows);
}

// The product transform of a and the values that src gives, deposited into r.
template <class Source>
void ProductOf(FFTWorkspace& w, const double* a, const Source& src, double* x, int32_t L, int32_t C, int32_t R,
               int32_t rows, int64_t readBytes, double* r, PieceWindow window) {
  const double unit = AngleUnit(R, C);
  const fftk::KernelPlan p = PlanOf(w, L);
  // The column passes as in ForwardFFTOfFirst and InverseFFT; one row pass
  // reads both factors' arrays and writes the inverse's.
  const int64_t whole = 16 * int64_t(L), limbs = 8 * (int64_t(window.Upper) - window.Lower + 2) / 3;
  CountTraffic(w, readBytes, whole);
  CountTraffic(w, 2 * whole, whole);
  CountTraffic(w, whole + limbs, limbs);
  if (R >= w.Tables->SplitRows) CountTraffic(w, whole, whole);
  if (Wide())
    fft_avx2::ProductInverse(p, a, src, x, L, R, C, unit, rows, r, window.Lower, window.Upper);
  else
    fft_sse2::ProductInverse(p, a, src, x, L, R, C, unit, rows, r, window.Lower, window.Upper);
}
}  // namespace

void ForwardFFTOfFirst(FFTWorkspace& w, double* x, int32_t L, int64_t count) {
  int32_t R, C;
  FFTShape(L, R, C);
  const int32_t rows = ZeroLastRowTail(x, C, count);
  ForwardOf(w, fftk::ArrayRows{x, C}, x, L, C, R, rows, 8 * int64_t(rows) * C);
}

void ForwardFFTOfLimbs(FFTWorkspace& w, const double* d, int32_t n, double* x, int32_t L) {
  int32_t R, C;
  FFTShape(L, R, C);
  const int32_t rows = int32_t((3 * int64_t(n) + C - 1) / C);
  ForwardOf(w, fftk::LimbRows{d, n, C}, x, L, C, R, rows, 8 * int64_t(n));
}

void SpectrumProduct(const double* a, const double* b, double* out, int32_t L) {
  int32_t R, C;
  FFTShape(L, R, C);
  double first = a[0] * b[0], last = a[C - 1] * b[C - 1];
  const int64_t pairs = (2 * int64_t(L) - C) / 2;
  auto products = [](const double* x, const double* y, double* z, int64_t n) {
    if (Wide())
      fft_avx2::PairProducts(x, y, z, n);
    else
      fft_sse2::PairProducts(x, y, z, n);
  };
  products(a + 1, b + 1, out + 1, C / 2 - 1);
  out[0] = first;
  out[C - 1] = last;
  // Every pair is its own product: blocks of pairs run in parallel when the
  // spectrum is long enough to gain.
  const int64_t block = L >= kParallelProduct ? kProductBlock : pairs;
  ParallelBlocks(0, pairs, block, [&](int64_t lo, int64_t hi) {
    products(a + C + 2 * lo, b + C + 2 * lo, out + C + 2 * lo, hi - lo);
  });
}

void SpectrumProductSum(const double* a, const double* b, const double* c, const double* d, double* out,
                        int32_t L) {
  int32_t R, C;
  FFTShape(L, R, C);
  const double first = a[0] * b[0] + c[0] * d[0], last = a[C - 1] * b[C - 1] + c[C - 1] * d[C - 1];
  const int64_t pairs = (2 * int64_t(L) - C) / 2;
  auto sums = [](const double* w, const double* x, const double* y, const double* z, double* o, int64_t n) {
    if (Wide())
      fft_avx2::PairProductSums(w, x, y, z, o, n);
    else
      fft_sse2::PairProductSums(w, x, y, z, o, n);
  };
  sums(a + 1, b + 1, c + 1, d + 1, out + 1, C / 2 - 1);
  out[0] = first;
  out[C - 1] = last;
  const int64_t block = L >= kParallelProduct ? kProductBlock : pairs;
  ParallelBlocks(0, pairs, block, [&](int64_t lo, int64_t hi) {
    const int64_t at = C + 2 * lo;
    sums(a + at, b + at, c + at, d + at, out + at, hi - lo);
  });
}

namespace {
// The traffic of an inverse: the row pass reads and writes the array, the
// column pass reads it and adds into the limbs of the window (from a further
// pass over the array when split: the split column pass leaves its outputs
// in the array, then hands them on).
void CountInverseTraffic(FFTWorkspace& w, int32_t L, int32_t R, PieceWindow window) {
  const int64_t whole = 16 * int64_t(L), limbs = 8 * (int64_t(window.Upper) - window.Lower + 2) / 3;
  CountTraffic(w, whole, whole);
  CountTraffic(w, whole + limbs, limbs);
  if (R >= w.Tables->SplitRows) CountTraffic(w, whole, whole);
}
}  // namespace

void InverseFFT(FFTWorkspace& w, double* z, int32_t L, double* r, PieceWindow window) {
  int32_t R, C;
  FFTShape(L, R, C);
  const double unit = AngleUnit(R, C);
  const fftk::KernelPlan p = PlanOf(w, L);
  CountInverseTraffic(w, L, R, window);
  if (Wide())
    fft_avx2::Inverse(p, z, L, R, C, unit, r, window.Lower, window.Upper);
  else
    fft_sse2::Inverse(p, z, L, R, C, unit, r, window.Lower, window.Upper);
}

void SquareInverseFFT(FFTWorkspace& w, const double* a, double* z, int32_t L, double* r, PieceWindow window) {
  int32_t R, C;
  FFTShape(L, R, C);
  const double unit = AngleUnit(R, C);
  const fftk::KernelPlan p = PlanOf(w, L);
  // As InverseFFT, its row pass reading a instead of z.
  CountInverseTraffic(w, L, R, window);
  if (Wide())
    fft_avx2::SquareInverse(p, a, z, L, R, C, unit, r, window.Lower, window.Upper);
  else
    fft_sse2::SquareInverse(p, a, z, L, R, C, unit, r, window.Lower, window.Upper);
}

void ProductFFT(FFTWorkspace& w, const double* a, double* x, int32_t L, int64_t count, double* r, PieceWindow window) {
  int32_t R, C;
  FFTShape(L, R, C);
  const int32_t rows = ZeroLastRowTail(x, C, count);
  ProductOf(w, a, fftk::ArrayRows{x, C}, x, L, C, R, rows, 8 * int64_t(rows) * C, r, window);
}

void ProductFFTOfLimbs(FFTWorkspace& w, const double* a, const double* d, int32_t n, double* x, int32_t L, double* r,
                       PieceWindow window) {
  int32_t R, C;
  FFTShape(L, R, C);
  const int32_t rows = int32_t((3 * int64_t(n) + C - 1) / C);
  ProductOf(w, a, fftk::LimbRows{d, n, C}, x, L, C, R, rows, 8 * int64_t(n), r, window);
}

void InverseFFTValues(FFTWorkspace& w, double* z, int32_t L, double* out) {
  int32_t R, C;
  FFTShape(L, R, C);
  const double unit = AngleUnit(R, C);
  const fftk::KernelPlan p = PlanOf(w, L);
  if (Wide())
    fft_avx2::InverseValues(p, z, L, R, C, unit, out);
  else
    fft_sse2::InverseValues(p, z, L, R, C, unit, out);
}
