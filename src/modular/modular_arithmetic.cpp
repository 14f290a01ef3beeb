#include "modular/modular_arithmetic.h"

#include <cmath>
#include <cstdlib>

namespace {
void FreePrimeTable(NTTTables& t) {
  for (void*& b : t.Blocks) {
    std::free(b);
    b = nullptr;
  }
  t.SpecialPrimes = SpecialPrimeTable{};
  t.NPrimes = 0;
}
}  // namespace

NTTTables::~NTTTables() {
  FreePrimeTable(*this);
  delete[] NTTBitRev;
}

double PowMod(const ModulusRecord& m, double x, double e) {
  double result = 1;
  if (e <= 0) return 1;
  double h;
  do {
    h = FloorNonNegative(e * 0.5);
    if (h * 2 != e) result = MulMod(m, result, x);
    x = MulMod(m, x, x);
    e = h;
  } while (h > 0);
  return result;
}

double ReduceMod(const ModulusRecord& m, double x) {
  double p = m.p;
  double r = x - std::floor(x / p) * p;
  // The quotient is exact for x < 2^53; the corrections only guard it.
  if (r < 0) r += p;
  if (r >= p) r -= p;
  return r;
}

double ExtendedGcd(double a, double b, double* u, double* v) {
  double q = std::floor(a / b);
  double r = a - q * b;
  if (r < 0) {
    q -= 1;
    r += b;
  } else if (r >= b) {
    q += 1;
    r -= b;
  }
  if (r == 0) {
    *u = 0;
    *v = 1;
    return b;
  }
  double u1, v1;
  double g = ExtendedGcd(b, r, &u1, &v1);
  *u = v1;
  *v = u1 - q * v1;
  return g;
}

double InvMod(double a, double m) {
  double u, v;
  double g = ExtendedGcd(a, m, &u, &v);
  if (g != 1) FatalError("Error in InvMod, non inversible residu");
  if (u < 0) u += m;
  return u;
}

void SelectModulus(const NTTTables& t, ModulusRecord& m, int32_t j) {
  m.p = t.SpecialPrimes.p[j];
  m.k = t.SpecialPrimes.k[j];
  m.invK = t.SpecialPrimes.invK[j];
}

double TestSpecialPrime(double k, int32_t c, ModulusRecord& m) {
  double p = k * k + 1;
  m.p = p;
  m.k = k;
  m.invK = 1.0 / k;
  for (int32_t i = 3; i <= 999; i++) {
    double x = PowMod(m, i, (p - 1) * 0.25);
    double y = MulMod(m, x, x);
    if (y != 1 && y != p - 1) return 0;  // composite
    if (x == k) {
      // i^((p-1)/4) = k has order 4, so i^((p-1)/2^c) has order exactly 2^c
      // and its 2^(c-2)-th power is k itself, not p - k.
      double e = p - 1;
      for (int32_t s = 0; s < c; s++) e *= 0.5;
      return PowMod(m, i, e);
    }
  }
  return 0;
}

namespace {
// The candidates k = m K, m from the largest down, for transforms of length
// up to 2^c: calls take(k, root) for each special prime until it returns false.
template <typename Take>
void ScanSpecialPrimes(int32_t c, Take take) {
  int32_t e = (c + 1) / 2;
  if (e < 13) e = 13;
  // Every multiple k of K = 2^e has 2^c dividing k^2 = p - 1.
  double K = std::ldexp(1.0, e);
  double n = std::floor(std::sqrt((1 / K) * SpecialPrimeBound * (1 / K)));
  ModulusRecord candidate;
  for (double m = n; m >= 1; m--) {
    double k = m * K;
    double w = TestSpecialPrime(k, c, candidate);
    if (w > 0 && !take(k, w)) return;
  }
}
}  // namespace

int32_t CountSpecialPrimes(int32_t c, int32_t wanted) {
  int32_t found = 0;
  ScanSpecialPrimes(c, [&](double, double) { return ++found < wanted; });
  return found;
}

void FindSpecialPrimes(NTTTables& t, int32_t c, int32_t count) {
  FreePrimeTable(t);
  SpecialPrimeTable& table = t.SpecialPrimes;
  AllocDoubles(count, &t.Blocks[0], &table.p);
  AllocDoubles(count, &t.Blocks[1], &table.k);
  AllocDoubles(count, &t.Blocks[2], &table.invK);
  AllocDoubles(count, &t.Blocks[3], &table.root);
  int32_t& NPrimes = t.NPrimes;
  if (count > 0)
    ScanSpecialPrimes(c, [&](double k, double w) {
      table.p[NPrimes] = k * k + 1;
      table.k[NPrimes] = k;
      table.invK[NPrimes] = 1.0 / k;
      table.root[NPrimes] = w;
      return ++NPrimes < count;
    });
  if (NPrimes < count) FatalError("ERROR, not a sufficient number of special primes !");
}
