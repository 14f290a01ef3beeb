// Pi in the advanced disk memory mode: the stages of the basic disk driver,
// with steps 2^j times longer summed by binary splitting directly on disk,
// merges and the final product by NTT (consuming factors, reusing residues),
// and the division through the disk reciprocal. Resumable like the basic mode.
#pragma once
#include <cstdint>
#include <cstdio>

#include "bignum/bigint.h"
#include "constants/pi_basic_disk.h"
#include "constants/series.h"
#include "disk/disk_workspace.h"
#include "disk/diskint.h"

// The three tiers of sizes for a run's FFT size, digit count and series.
struct AdvancedDiskLayout {
  int32_t terms = 0;          // N, the number of series terms
  int32_t leafTerms = 0;      // S: terms of a basic step, the leaf of the disk splitting
  int32_t sizeAlloc = 0;      // floor(L / 3)
  int32_t midSizeAlloc = 0;   // (sizeAlloc + 1) 2^j - 1: one step's numbers
  int32_t bigSizeAlloc = 0;   // the final numbers
  int32_t stepTerms = 0;      // s = S 2^j
  int32_t steps = 0;          // K = N / s; steps K (the top, partial) down to 0
};
AdvancedDiskLayout ComputeAdvancedDiskLayout(int32_t fftSize, double digitCount, int32_t formula);

// Returns 1 when pi is complete (result: the fraction limbs in the files of
// "AA"), 0 when the run stopped at the threshold after handing its state to
// run.Save. dw's NTT engine must be set up (InitNTT for twice the FFT size
// and the digits plus 100 guard digits).
int ComputePiAdvancedDisk(DiskWorkspace& dw, const DiskPiRun& run, DiskInt& result);

// P (when needP), T and Q of the terms (a, b] in dP, dT, dQ, split down to
// leaves of at most S terms; tmp is scratch. depth is 0 at the top call.
void SplitSeriesDisk(DiskWorkspace& dw, SeriesContext& series, double a, double b, int32_t S, BigInt& BP, BigInt& BT, BigInt& BQ, DiskInt& dP, DiskInt& dT,
                     DiskInt& dQ, DiskInt& tmp, bool needP, int32_t depth);
// A leaf: its two halves summed in memory and merged into the disk numbers.
void SplitSeriesDiskLeaf(DiskWorkspace& dw, SeriesContext& series, double a, double b, BigInt& BP, BigInt& BT, BigInt& BQ, DiskInt& dP, DiskInt& dT,
                         DiskInt& dQ, DiskInt& tmp, bool needP);
