// Number-theoretic transforms modulo one special prime: four-step transforms
// of length up to NNTTMax built from small radix-2 transforms of about
// sqrt(NNTTMax) residues, and the set-up of the whole NTT engine.
// Owns: nothing (InitNTT's tables are held by the workspaces built on them).
#pragma once
#include <cstdint>
#include <memory>

#include "disk/disk_workspace.h"
#include "modular/ntt_tables.h"
#include "modular/ntt_workspace.h"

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

// Builds the engine's tables for lengths up to nnttMax (a power of two >= 4)
// and a computation of the given digit count: the prime table and bit
// reversal. With a disk workspace, builds its NTT workspace on them, switches
// its long products to the NTT path and clears its LastProductByNTT.
std::shared_ptr<const NTTTables> InitNTT(int32_t nnttMax, double digits, DiskWorkspace* dw = nullptr);

// The bytes of transform scratch that an NTT workspace for lengths up to
// nnttMax holds per thread past the first.
int64_t NTTLaneBytes(int32_t nnttMax);

// Entry j becomes w's current modulus; the twiddles of order SubSize follow.
void SelectNTTPrime(NTTWorkspace& w, int32_t j);
// Levels n, n/2, ..., 2 of w's twiddle table from a primitive n-th root root.
void BuildTwiddleTable(NTTWorkspace& w, double root, int32_t n);

// Small transforms of length n (8 <= n <= SubSize, power of two), natural
// order in and out, in != out; the inverse lacks the factor 1/n. Modulo
// w's current prime, with its twiddles. They only read w.
void ForwardSubNTT(const NTTWorkspace& w, const double* in, int32_t n, double* out);
void InverseSubNTT(const NTTWorkspace& w, const double* in, int32_t n, double* out);

// In-place transforms of length N (64 <= N <= NNTTMax, power of two) modulo
// prime j. The forward output is transposed: data[m1 + m2*R] holds the
// natural-order X[m2 + b*m1]; InverseNTT undoes it, factor 1/N included.
// Both leave prime j selected in w. Long transforms spread their column and
// row blocks over w's scratch lanes (the same result for every thread count).
void ForwardNTT(NTTWorkspace& w, double* data, int32_t N, int32_t j);
void InverseNTT(NTTWorkspace& w, double* data, int32_t N, int32_t j);

// Rows b and row length R of the four-step split of length N.
void NTTShape(int32_t N, int32_t& b, int32_t& R);
