// The floating-point FFT engine: read-only tables built once for the largest
// length N of the run, workspaces that one product at a time uses (work
// buffers, column and row buffers, transform cache, product scratch), and the
// real transforms of zero-padded inputs. Nothing here is process-wide: every
// transform works on the tables and workspace it is handed.
// Owns: nothing (FFTState is the caller's).
#pragma once
#include <cstdint>

// Built by InitFFT, read-only afterwards and shared by every workspace.
struct FFTTables {
  int32_t N = 0;          // largest transform length L of the run
  int32_t T = 0;          // table size: smallest power of two >= 4 with T*T >= N
  int32_t NOverT = 0;
  double* Twiddle = nullptr;       // 4T + 1 doubles, sizes T, T/2, ... 1
  int32_t* BitReverse = nullptr;   // 2T entries
  // exp(2 pi i k / Size3) for k < Size3 = 3T/4 (0 when T < 32): the
  // twiddles of the radix-3 level of rows of 3 * 2^b values (every row
  // length 3 * 2^b <= Size3 takes every (Size3 / C)-th entry).
  double* Twiddle3 = nullptr;
  int32_t Size3 = 0;
  // Column transforms of this many rows and more are split between the
  // column and the row passes (fft_split_columns.h); tests lower it to cover
  // the split at small lengths. At least 16.
  int32_t SplitRows = 1024;
  // Transforms of this length and more spread their passes over threads;
  // tests lower it to cover the parallel passes at small lengths.
  int32_t ParallelLength = 1 << 15;
  // The split column passes of transforms of this length and more write
  // the rows they only write past the caches (the same values); tests
  // lower it to cover those stores at small lengths.
  int32_t StreamLength = 1 << 22;
  void* TwiddleBlock = nullptr;
  void* Twiddle3Block = nullptr;
  // The column and row buffers of the threads, one lane per thread slot
  // (ThreadCount() when the tables were built), LaneStride doubles apart.
  // Not read-only: a pass block uses the lane of the thread that runs it,
  // and a thread runs one block at a time, so every workspace over these
  // tables shares the lanes without two blocks ever holding one.
  double* LaneBase = nullptr;
  int32_t Lanes = 1;
  int64_t LaneStride = 0;
  void* LaneBlock = nullptr;
};

// The bytes that the passes of a workspace's transforms read from and write
// to memory, counted from the arrays each pass walks (what it must move,
// not what the caches happen to keep); a measurement aid, unused in a run.
struct FFTTraffic {
  int64_t Read = 0;
  int64_t Written = 0;
  int64_t Passes = 0;  // walks over a whole transform array or limb array
};

// Scratch of one product at a time: a task that multiplies while another
// does uses its own.
struct FFTWorkspace {
  const FFTTables* Tables = nullptr;
  int32_t N = 0;                   // the largest length it serves (Tables->N or less)
  int32_t T = 0;                   // Tables->T
  // Lane 0 of the tables' column and row buffers (see FFTTables).
  double* ColumnBuffer = nullptr;  // 16T + 47
  double* RowBuffer = nullptr;     // 32T
  int32_t Lanes = 1;
  int64_t LaneStride = 0;
  double* SmallBuffer = nullptr;   // 2T (+1)
  double* BufferA = nullptr;       // 2N + 2T (+1): first factor's spectrum
  double* BufferB = nullptr;       // 2N + 2T (+1): second factor, then the product
  // The multiplication scratch of floor(N/3) (+1) limbs: the next piece of a
  // long second factor waits here during a piece product.
  double* MulScratch = nullptr;
  // Transform cache of buffer A: the length of the spectrum it holds and the
  // limbs it was made from; the NTT product of disk numbers records its own
  // transform length here and its first factor's identity.
  int32_t CacheLength = 0;
  const double* CacheDigits = nullptr;
  const void* CacheNTTFactor = nullptr;
  void* Blocks[6] = {};            // the allocations behind the buffers
  // Called, when set, with the limbs of every BigInt product made in this
  // workspace, before the product's check: lets a test put a fault into a
  // result. Null in a run.
  void (*ProductFault)(double* limbs, int32_t n) = nullptr;
  // When set, the transforms add their memory traffic here (benchmarks).
  FFTTraffic* Traffic = nullptr;
};

// The run's engine: the tables and the workspace of its one product at a time.
struct FFTState {
  FFTTables Tables;
  FFTWorkspace Work;
};

// Piece window of an inverse: outputs t with Lower <= t < Upper are deposited.
struct PieceWindow {
  int32_t Lower = 0;
  int32_t Upper = 0;
};

// Adds a pass's traffic to w.Traffic when that is set.
inline void CountTraffic(const FFTWorkspace& w, int64_t read, int64_t written, int64_t passes = 1) {
  if (w.Traffic == nullptr) return;
  w.Traffic->Read += read;
  w.Traffic->Written += written;
  w.Traffic->Passes += passes;
}

// Builds s for lengths up to N (power of two): the tables, then s.Work.
// Resets TotalAllocatedBytes first; frees what an earlier InitFFT of s built.
int InitFFT(FFTState& s, int32_t N);
// Releases what InitFFT built in s (the workspace, then the tables).
void FreeFFT(FFTState& s);
// The bytes of column and row buffers that the tables hold per thread, for
// table size T.
int64_t FFTLaneBytes(int32_t T);
// Whether the tables have a lane for each of ThreadCount() threads, which
// tasks that transform at the same time need.
bool FFTServesThreads(const FFTTables& tables);
// A further workspace over the same tables for lengths up to N (0: the
// tables' N), counted as allocated memory;
// FreeFFTWorkspace releases one (not the tables).
void NewFFTWorkspace(const FFTTables& tables, FFTWorkspace& w, int32_t N = 0);
// The doubles that BufferA and BufferB each hold from their start in a
// workspace that NewFFTWorkspace made.
int64_t FFTWorkBufferDoubles(const FFTWorkspace& w);
// The doubles beyond 2N + 2T that each work buffer keeps when its tables
// serve `lanes` threads, so that the series can merge ranges side by side
// in one workspace's buffers down to eight merges a thread: each merge
// takes a row and a column length (at most T each) and a cache-line move
// beyond the doubles of its spectra.
int64_t FFTBufferSpareDoubles(int32_t T, int32_t lanes);
void FreeFFTWorkspace(FFTWorkspace& w);

// Rows R and columns C of a transform of length L (R >= C, R * C = L): R a
// power of two, C a power of two or three times one (L = 3 * 2^k).
void FFTShape(int32_t L, int32_t& R, int32_t& C);
// The transform length that a product whose factors have at most `pieces`
// pieces each takes: the smallest power of two (from 256) or three times a
// power of two (from 3072, where those are faster) that holds them, no more
// than limit (fatal, as Upper2Power, when the power of two exceeds it). A
// length 3 * 2^k lies below the power of two 2^(k+2) that it replaces, so
// its outputs are sums of fewer products of pieces and its rounding error
// stays within that length's, which the piece size is chosen for.
int32_t FFTProductLength(int64_t pieces, int64_t limit);
// The transform length of a piece product (a factor of shortPieces pieces
// transformed once, the other factor of longPieces pieces in parts of a
// third of the length in limbs): FFTProductLength's 3 * 2^k where its more
// parts still cost less than the fewer ones of the power of two above.
int32_t FFTPieceProductLength(int64_t shortPieces, int64_t longPieces, int64_t limit);

// The L real values at x become their spectrum (2L + C doubles written); x
// must not be one of w's column or row buffers.
void ForwardFFT(FFTWorkspace& w, double* x, int32_t L);
// ForwardFFT of x[0 .. L) when only x[0 .. count) can be non-zero: the rest
// is taken as zero and never read (nor written before the transform).
void ForwardFFTOfFirst(FFTWorkspace& w, double* x, int32_t L, int64_t count);
// ForwardFFTOfFirst of the 3n balanced pieces of the limbs d[0..n) (as
// SplitLimbs makes them, 3n <= L), split as the transform reads them: the
// pieces are never stored. d must not overlap x.
void ForwardFFTOfLimbs(FFTWorkspace& w, const double* d, int32_t n, double* x, int32_t L);
// out = a * b point by point over 2L doubles; out may be a or b. No state.
void SpectrumProduct(const double* a, const double* b, double* out, int32_t L);
// out = a * b + c * d point by point over 2L doubles, the same bits as two
// SpectrumProduct and their sum, in one pass; out may be any of them.
void SpectrumProductSum(const double* a, const double* b, const double* c, const double* d, double* out,
                        int32_t L);
// Inverse of a product spectrum z (destroyed): every output z[t] * 0.5 / L
// with t inside the window is deposited into the limbs r (DepositPiece). r
// must not overlap z; exact while the transform error stays below 0.5.
void InverseFFT(FFTWorkspace& w, double* z, int32_t L, double* r, PieceWindow window);
// InverseFFT of the point-wise square of the spectrum a (unchanged), with z
// (2L + C doubles, destroyed) as its work array: the same bits as
// SpectrumProduct(a, a, z) and InverseFFT(z), without storing the square
// first. a must not overlap z or r.
void SquareInverseFFT(FFTWorkspace& w, const double* a, double* z, int32_t L, double* r, PieceWindow window);
// The product of the spectrum a and the spectrum of the L values at x (only
// x[0 .. count) non-zero, as ForwardFFTOfFirst), deposited as InverseFFT
// deposits: the same bits as ForwardFFTOfFirst(x), SpectrumProduct(a, x, x)
// and InverseFFT(x), with the second factor's forward row pass, the product
// and the inverse row pass done block by block, so that neither spectrum of
// x is stored. a (of length L, unchanged) must not overlap x or r; x is
// destroyed.
void ProductFFT(FFTWorkspace& w, const double* a, double* x, int32_t L, int64_t count, double* r, PieceWindow window);
// ProductFFT of the pieces of the limbs d[0..n) (ForwardFFTOfLimbs): x is
// the transform's buffer (2L + C doubles), destroyed; d must not overlap x.
void ProductFFTOfLimbs(FFTWorkspace& w, const double* a, const double* d, int32_t n, double* x, int32_t L, double* r,
                       PieceWindow window);
// Inverse for tests and measurements: out[t] = z[t] * 0.5 / L for t < 2L.
void InverseFFTValues(FFTWorkspace& w, double* z, int32_t L, double* out);
