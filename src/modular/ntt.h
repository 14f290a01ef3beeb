// Number-theoretic transforms modulo one special prime: four-step transforms
// of length up to NNTTMax built from small radix-2 transforms of about
// sqrt(NNTTMax) residues, and the set-up of the whole NTT engine.
// Owns: NNTTMax, SubSize, NTTScratch1, NTTScratch2, TwiddleTable, NTTBitRev.
#pragma once
#include <cstdint>

#include "disk/disk_workspace.h"

extern int32_t NNTTMax;        // largest transform length of the run
extern int32_t SubSize;        // largest small transform: b >= 4 with b*b >= NNTTMax
extern double* NTTScratch1;    // 8*SubSize doubles
extern double* NTTScratch2;    // 8*SubSize doubles
extern double* TwiddleTable;   // 2*SubSize pre-split entries (low, high)
extern int32_t* NTTBitRev;     // bit reversal of 0 .. SubSize-1

// The primes a computation of `digits` digits with transforms of up to
// nnttMax elements sets up: a product of two numbers of `digits` digits
// spread over nnttMax elements needs about 4*digits/(13*nnttMax) primes of
// some 15 digits, plus margin.
double NTTPrimesNeeded(int32_t nnttMax, double digits);
// Whether InitNTT can set the engine up for them: at most 1000 primes, and
// no more than there are special primes for that length (502 up to 2^26
// elements: 1 k of the advanced mode computes up to about 3.28 million
// digits of pi, 2 k twice as many).
bool NTTPrimesSuffice(int32_t nnttMax, double digits);

// Sets up the engine for lengths up to nnttMax (a power of two >= 4) and a
// computation of the given digit count: work arrays and the prime table.
// With a disk workspace, switches its long products to the NTT path and
// clears its LastProductByNTT. Returns 0.
int InitNTT(int32_t nnttMax, double digits, DiskWorkspace* dw = nullptr);

// Entry j becomes the current modulus; the twiddles of order SubSize follow.
void SelectNTTPrime(int32_t j);
// Levels n, n/2, ..., 2 of the twiddle table from a primitive n-th root w.
void BuildTwiddleTable(double w, int32_t n);

// Small transforms of length n (8 <= n <= SubSize, power of two), natural
// order in and out, in != out; the inverse lacks the factor 1/n.
void ForwardSubNTT(const double* in, int32_t n, double* out);
void InverseSubNTT(const double* in, int32_t n, double* out);

// In-place transforms of length N (64 <= N <= NNTTMax, power of two) modulo
// prime j. The forward output is transposed: data[m1 + m2*R] holds the
// natural-order X[m2 + b*m1]; InverseNTT undoes it, factor 1/N included.
void ForwardNTT(double* data, int32_t N, int32_t j);
void InverseNTT(double* data, int32_t N, int32_t j);

// Rows b and row length R of the four-step split of length N.
void NTTShape(int32_t N, int32_t& b, int32_t& R);
