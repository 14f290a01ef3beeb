// Limb arrays in and out of the transforms: balanced four-digit pieces and
// the rounding deposit of the inverse's outputs into base 10^12 limbs.
#pragma once
#include <cstdint>

struct FFTWorkspace;

// The 3n balanced pieces of d[0..n) into out[0..3n); no overlap. Exact for
// limbs in [0, 10^12) (the top limb may be larger: its top piece is not balanced).
void SplitLimbs(const double* d, int32_t n, double* out);
// The spectrum of the limbs d[0..n) (3n <= L <= w.N) into buffer, which holds
// 2L + C doubles and may not overlap d; the zeros from 3n to L are implied.
void ForwardPieces(FFTWorkspace& w, const double* d, int32_t n, double* buffer, int32_t L);
// r[0..m) = the product whose spectrum is in buffer (destroyed): r[0..m] is
// cleared, every piece below 3m - 1 deposited, the spare limb m folded into
// limb m - 1. r needs m + 1 elements; limbs are left uncarried (exact integers).
void InversePieces(FFTWorkspace& w, double* r, int32_t m, double* buffer, int32_t L);
// r[0..m) = the product of the limbs d[0..n) and the factor whose spectrum
// is in a (length L, unchanged), through buffer (2L + C doubles, destroyed):
// the same limbs as ForwardPieces(d) into buffer, SpectrumProduct(a, buffer,
// buffer) and InversePieces, without storing either spectrum of d (ProductFFT)
// nor, unless r overlaps d, its pieces (ProductFFTOfLimbs).
void ProductPieces(FFTWorkspace& w, const double* a, const double* d, int32_t n, double* buffer, double* r, int32_t m,
                   int32_t L);
// Rounds x and adds piece t into the limbs r (r[t/3] and r[t/3 + 1]).
void DepositPiece(double* r, double x, int32_t t);
