// The scratch of one NTT product and its CRT: the prime the transforms work
// modulo, their work arrays and twiddles, and the CRT constants of the
// product's primes. A product works in the one it is handed, so products on
// workspaces of their own may run at once over the shared read-only tables.
// Owns: nothing.
#pragma once
#include <cstdint>

#include "modular/crt.h"
#include "modular/modular_arithmetic.h"

struct NTTWorkspace {
  ModulusRecord CurrentModulus;   // the prime the modular operations work with
  double* NTTScratch1 = nullptr;  // 8*SubSize doubles
  double* NTTScratch2 = nullptr;  // 8*SubSize doubles
  double* TwiddleTable = nullptr; // 2*SubSize pre-split entries (low, high) of the current prime
  CRTParameters CRTP;             // constants of the current product's primes
  int32_t NCRT = 0;               // primes of the current product: entries 0 .. NCRT-1
  void* Blocks[3] = {};           // the allocations behind the three arrays

  NTTWorkspace() = default;
  NTTWorkspace(const NTTWorkspace&) = delete;
  NTTWorkspace& operator=(const NTTWorkspace&) = delete;
  ~NTTWorkspace();
};

// Work arrays of w for transforms up to the current NNTTMax (set by InitNTT);
// frees what an earlier call built in w.
void NewNTTWorkspace(NTTWorkspace& w);
void FreeNTTWorkspace(NTTWorkspace& w);
