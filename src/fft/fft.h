// The floating-point FFT engine: one process-wide state (tables, work
// buffers, transform cache, piece window) built by InitFFT for the largest
// length N of the run, and the real transforms of zero-padded inputs.
// Owns: FFTState.
#pragma once
#include <cstdint>

struct FFTStateRecord {
  int32_t N = 0;          // largest transform length L of the run
  int32_t T = 0;          // table size: smallest power of two >= 4 with T*T >= N
  int32_t NOverT = 0;
  double* Twiddle = nullptr;       // 4T + 1 doubles, sizes T, T/2, ... 1
  int32_t* BitReverse = nullptr;   // 2T entries
  double* ColumnBuffer = nullptr;  // 16T + 47 (+1)
  double* RowBuffer = nullptr;     // 32T (+1)
  double* SmallBuffer = nullptr;   // 2T (+1)
  double* BufferA = nullptr;       // 2N + 2T (+1): first factor's spectrum
  double* BufferB = nullptr;       // 2N + 2T (+1): second factor, then the product
  // Transform cache of buffer A.
  int32_t CacheReuse = 0;
  int32_t CacheLength = 0;
  const double* CacheDigits = nullptr;
  const void* CacheNTTFactor = nullptr;  // identity of the NTT product's first factor
  // Piece window: outputs t with WindowLower <= t < WindowUpper are deposited.
  int32_t WindowLower = 0;
  int32_t WindowUpper = 0;
};

extern FFTStateRecord FFTState;

// Builds the state for lengths up to N (power of two); resets TotalAllocatedBytes first.
int InitFFT(int32_t N);

// Rows R and columns C of a transform of length L (R >= C, R * C = L).
void FFTShape(int32_t L, int32_t& R, int32_t& C);

// The L real values at x become their spectrum (2L + C doubles written).
void ForwardFFT(double* x, int32_t L);
// out = a * b point by point over 2L doubles; out may be a or b.
void SpectrumProduct(const double* a, const double* b, double* out, int32_t L);
// Inverse of a product spectrum: every output z[t] * 0.5 / L inside the piece
// window is deposited into the limbs r (DepositPiece).
void InverseFFT(double* z, int32_t L, double* r);
// Inverse for tests and measurements: out[t] = z[t] * 0.5 / L for t < 2L.
void InverseFFTValues(double* z, int32_t L, double* out);
