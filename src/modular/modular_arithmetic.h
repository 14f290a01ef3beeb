// Arithmetic modulo the special primes p = k^2 + 1 on integers held exactly in
// doubles, and the search for those primes with their roots of unity.
// Owns: nothing (the table is the NTTTables it is handed).
#pragma once
#include <cstdint>

#include "modular/ntt_tables.h"
#include "runtime/runtime.h"

struct ModulusRecord {
  double p = 0;
  double k = 0;
  double invK = 0;
};

// Largest candidate prime: 3p must stay below 2^53 for the reduction steps.
constexpr double SpecialPrimeBound = 2.7e15;

// floor(t) for 0 <= t < 2^63: the conversion truncates, which is the floor
// for non-negative values, and it avoids a library call in the hot loops.
inline double FloorNonNegative(double t) { return double(int64_t(t)); }

// Branch-free corrections (the compiler turns a select against zero into a
// compare-and-mask): the signs met in the transforms are unpredictable.
inline double AddIfNegative(double r, double add) { return r + (r < 0 ? add : 0.0); }
// r - p when r >= p, else r; for integers, so r - p is exact.
inline double SubtractIfAtLeast(double r, double p) { return AddIfNegative(r - p, p); }

// The product of a residue already split as x = a0 + a1*k (a0 the low part)
// by a residue y, modulo p = k^2 + 1. Every intermediate value is an integer
// below 2^53 in magnitude, hence exact; r lies in (-3p, 2p) before the
// corrections. The operation order is the one the exactness bound assumes.
inline double MulModSplit(double a0, double a1, double y, double p, double k, double invK) {
  double b1 = RoundToInteger(y * invK);
  double b0 = y - b1 * k;
  double m = a0 * b1 + a1 * b0;
  double m1 = RoundToInteger(m * invK);
  double m0 = m - m1 * k;
  double r = a0 * b0 - a1 * b1 - m1 + m0 * k;
  // (-3p, 2p) -> (-p, 2p) -> [0, 2p) -> [0, p): the same value as adding p
  // while negative or subtracting it while at least p, without branches.
  r = AddIfNegative(r, p + p);
  r = AddIfNegative(r, p);
  return SubtractIfAtLeast(r, p);
}

// x*y mod p with explicit constants, for loops that keep them in registers:
// x is split by floor, y by rounding.
inline double MulModWith(double x, double y, double p, double k, double invK) {
  double a1 = FloorNonNegative(x * invK);
  double a0 = x - a1 * k;
  return MulModSplit(a0, a1, y, p, k, invK);
}

// x*k mod p: x*k = -C + (x - C*k)*k with C = floor(x/k), since k^2 = -1.
inline double MulByKWith(double x, double p, double k, double invK) {
  double c = FloorNonNegative(x * invK);
  double e = k * (x - k * c) - c;
  return AddIfNegative(e, p);
}

// The pair (low, high) = (v - floor(v/k)*k, floor(v/k)) of a residue.
inline void PreSplitWith(double v, double k, double invK, double* pair) {
  double h = FloorNonNegative(v * invK);
  pair[0] = v - h * k;
  pair[1] = h;
}

// Modulo the prime of m.
inline double MulMod(const ModulusRecord& m, double x, double y) { return MulModWith(x, y, m.p, m.k, m.invK); }
inline double MulByK(const ModulusRecord& m, double x) { return MulByKWith(x, m.p, m.k, m.invK); }
double PowMod(const ModulusRecord& m, double x, double e);
// x - floor(x/p)*p for an integer 0 <= x < 2^53.
double ReduceMod(const ModulusRecord& m, double x);

// g = gcd(a, b) with u*a + v*b = g, for non-negative integers in doubles, b > 0.
double ExtendedGcd(double a, double b, double* u, double* v);
// The inverse of a modulo m in [0, m); fatal when none exists.
double InvMod(double a, double m);

// Makes entry j of the tables' primes the modulus m.
void SelectModulus(const NTTTables& t, ModulusRecord& m, int32_t j);

// The root of order 2^c of k^2 + 1, or 0 when the candidate is rejected.
// Leaves m set to the candidate.
double TestSpecialPrime(double k, int32_t c, ModulusRecord& m);
// Fills t.SpecialPrimes with count primes for transforms of length up to
// 2^c (t.NPrimes = count); replaces what an earlier call put there.
void FindSpecialPrimes(NTTTables& t, int32_t c, int32_t count);
// How many of them there are, counting no further than wanted (the table
// of every length is finite: the primes lie below SpecialPrimeBound).
int32_t CountSpecialPrimes(int32_t c, int32_t wanted);
