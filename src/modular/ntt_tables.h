// The read-only tables of the NTT engine, built once by InitNTT for the
// run's largest transform length and digit count: the special primes with
// their roots of unity, the transform lengths and the bit reversal of the
// small transforms. Every NTT workspace holds the tables it was built for;
// the products read them through it.
// Owns: nothing (an NTTTables object is its builder's).
#pragma once
#include <cstdint>

// Four parallel arrays of NPrimes entries, largest prime first.
struct SpecialPrimeTable {
  double* p = nullptr;     // k^2 + 1
  double* k = nullptr;     // square root of -1 modulo p
  double* invK = nullptr;  // 1.0 / k
  double* root = nullptr;  // w of order 2^c with w^(2^(c-2)) = k
};

struct NTTTables {
  SpecialPrimeTable SpecialPrimes;
  int32_t NPrimes = 0;
  int32_t NNTTMax = 0;           // largest transform length of the run
  int32_t SubSize = 0;           // largest small transform: b >= 4 with b*b >= NNTTMax
  int32_t* NTTBitRev = nullptr;  // bit reversal of 0 .. SubSize-1
  void* Blocks[4] = {};          // the allocations behind the four arrays of SpecialPrimes

  NTTTables() = default;
  NTTTables(const NTTTables&) = delete;
  NTTTables& operator=(const NTTTables&) = delete;
  ~NTTTables();
};
