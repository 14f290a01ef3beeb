// Limb arrays in and out of the transforms: balanced four-digit pieces and
// the rounding deposit of the inverse's outputs into base 10^12 limbs.
#pragma once
#include <cstdint>

// The 3n balanced pieces of d[0..n).
void SplitLimbs(const double* d, int32_t n, double* out);
// Pieces into buffer[0..3n), zeros to L, window (0, 3n), ForwardFFT.
void ForwardPieces(const double* d, int32_t n, double* buffer, int32_t L);
// r[0..m] = 0, window (0, 3m - 1), InverseFFT into r, spare limb folded.
void InversePieces(double* r, int32_t m, double* buffer, int32_t L);
// Rounds x and adds piece t into the limbs r.
void DepositPiece(double* r, double x, int32_t t);
