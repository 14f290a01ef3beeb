// The scratch of one NTT product and its CRT: the read-only tables it works
// on, the prime the transforms work modulo, their work arrays and twiddles,
// and the CRT constants of the product's primes. A product works in the one
// it is handed, so products on workspaces of their own may run at once over
// shared tables.
// Owns: nothing.
#pragma once
#include <cstdint>
#include <memory>

#include "modular/crt.h"
#include "modular/modular_arithmetic.h"
#include "modular/ntt_tables.h"
#include "runtime/parallel.h"

struct NTTWorkspace {
  std::shared_ptr<const NTTTables> Tables;  // the engine's tables (InitNTT)
  ModulusRecord CurrentModulus;   // the prime the modular operations work with
  double* NTTScratch1 = nullptr;  // 8*SubSize doubles
  double* NTTScratch2 = nullptr;  // 8*SubSize doubles
  double* TwiddleTable = nullptr; // 2*SubSize pre-split entries (low, high) of the current prime
  CRTParameters CRTP;             // constants of the current product's primes
  int32_t NCRT = 0;               // primes of the current product: entries 0 .. NCRT-1
  // Scratch lanes of the blocks that run at once, one per thread slot
  // (ThreadCount() when the workspace was built): lane 0 is NTTScratch1/2
  // (and the CRT's own scratch), lanes 1 .. Lanes-1 lie in LaneScratch,
  // 16*SubSize doubles each. A thread runs one block at a time, so the
  // block of slot s alone uses lane s.
  int32_t Lanes = 1;
  double* LaneScratch = nullptr;
  // Transforms of this length and more spread their column and row blocks
  // over the lanes; shorter ones are not worth the hand-offs. Tests lower it
  // to cover the parallel passes at small lengths.
  int32_t ParallelLength = 1 << 14;
  void* Blocks[4] = {};           // the allocations behind the four arrays

  NTTWorkspace() = default;
  NTTWorkspace(const NTTWorkspace&) = delete;
  NTTWorkspace& operator=(const NTTWorkspace&) = delete;
  ~NTTWorkspace();
};

// Work arrays of w for transforms up to tables.NNTTMax, on those tables, and
// a scratch lane per thread; frees what an earlier call built in w.
void NewNTTWorkspace(NTTWorkspace& w, std::shared_ptr<const NTTTables> tables);
void FreeNTTWorkspace(NTTWorkspace& w);

// The two transform scratch arrays (8*SubSize doubles each) of lane `lane`.
inline double* NTTLaneScratch1(const NTTWorkspace& w, int32_t lane) {
  return lane == 0 ? w.NTTScratch1 : w.LaneScratch + int64_t(lane - 1) * 16 * w.Tables->SubSize;
}
inline double* NTTLaneScratch2(const NTTWorkspace& w, int32_t lane) {
  return lane == 0 ? w.NTTScratch2 : NTTLaneScratch1(w, lane) + 8 * int64_t(w.Tables->SubSize);
}

// body(first, last, lane) over the blocks [k*block, min(count, (k+1)*block))
// of 0 .. count: possibly at once, each on the lane of the thread that runs
// it, when `worth` is set and w has a lane for every thread; else as one
// block on lane 0. The blocks depend on the data only, never on the thread
// count; a body must not start parallel work itself.
template <typename Body>
void NTTLaneBlocks(const NTTWorkspace& w, bool worth, int64_t count, int64_t block, Body&& body) {
  if (!worth || w.Lanes < ThreadCount() || ThreadCount() == 1 || count <= block) {
    if (count > 0) body(int64_t(0), count, int32_t(0));
    return;
  }
  ParallelBlocks(0, count, block, [&](int64_t first, int64_t last) {
    const int32_t lane = WorkerIndex();
    if (lane >= w.Lanes) FatalError("Problem, thread slot %ld has no NTT scratch lane\n", long(lane));
    body(first, last, lane);
  });
}
