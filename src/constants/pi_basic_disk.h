// Pi in the basic disk memory mode: the series of the standard mode summed
// in steps of one FFT product each and merged into disk numbers, then the
// disk division, inverse square root and final product. A run may stop at
// its time threshold after writing the resume file, and a later run goes on
// from the saved stage with the numbers still on disk.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>

#include "bignum/bigint.h"
#include "constants/check_report.h"
#include "constants/series.h"
#include "disk/disk_workspace.h"
#include "disk/diskint.h"

// The layout of the computation for a run's FFT size, digit count and series
// (0 Chudnovsky, 1 Ramanujan): also what a resume file is checked against.
struct BasicDiskLayout {
  int32_t terms = 0;         // N, the number of series terms
  double termSize = 0;       // g = 3 ln N + c
  int32_t sizeAlloc = 0;     // floor(L / 3): one transform's factor
  int32_t bigSizeAlloc = 0;  // limbs of the final numbers
  int32_t stepTerms = 0;     // S: terms of one step
  int32_t steps = 0;         // K = N / S; steps K (the top, partial) down to 0
};
BasicDiskLayout ComputeBasicDiskLayout(int32_t fftSize, double digitCount, int32_t formula);

// Stage codes of the resume file below the series steps.
constexpr int32_t StageSeriesDone = -1;
constexpr int32_t StageDivisionDone = -2;
constexpr int32_t StageInvSqrtDone = -3;

// The state a disk pi computation carries from one run to the next: the
// stage reached and the records of the two numbers left on disk.
struct DiskRecordState {
  int32_t N = 0, Offset = 0, FileStart = 0;
};
struct DiskPiState {
  int32_t Stage = 0;
  DiskRecordState PP, QQ;
};
// The record x as a resumed run takes it from the state: its limb count,
// offset and file start (its name and capacity stay).
void ApplyRecordState(DiskInt& x, const DiskRecordState& state);

// What a disk pi run is handed besides its workspace. The driver reads no
// file of its own about the run: it starts from Resume when given, and hands
// the state to Save when it stops at its threshold (the caller writes it).
struct DiskPiRun {
  int32_t FftSize = 0;
  double DigitCount = 0;
  int32_t Formula = 0;           // 0 Chudnovsky, 1 Ramanujan
  double PreviousSeconds = 0;    // spent by the earlier runs of this computation
  double Threshold = 0;          // hours as seconds: 0 none, -1 stop after the series
  const DiskPiState* Resume = nullptr;
  std::function<void(double totalSeconds, const DiskPiState& state)> Save;
  CheckReport* Checks = nullptr;  // the checks of the stages (a failure is fatal without it)
};

// The stages both disk drivers share. The summed series T in PP and Q in QQ
// become S Q (13591409 Q - T, or 1103 Q + T) in PP, with AA as scratch;
// checked by residues, into checks (fatal when null). Returns the residue
// of Q's limbs (limb 0 as unit), which the quotient's check takes up;
// knownQ, when set, is that residue as the checked product that wrote Q
// took it (Q is then not read for it: the sum reads Q against it);
// sumLimbs, when set, receives the residue of S Q's limbs that the check
// of the sum found; knownT, as knownQ, is that of T's limbs as the series
// made them.
uint64_t CombineSeriesOnDisk(DiskWorkspace& dw, DiskInt& PP, DiskInt& QQ, DiskInt& AA, int32_t bigSizeAlloc,
                             int32_t sizeAlloc, int32_t formula, CheckReport* checks,
                             const uint64_t* knownQ = nullptr, uint64_t* sumLimbs = nullptr,
                             const uint64_t* knownT = nullptr);
// PP becomes 4270934400 / sqrt(10005), or 9801 / sqrt(8), with AA as scratch.
// Its check goes into checks (fatal when null). Returns the residue of PP's
// limbs (limb 0 as unit) as that check read them, for the product that
// reads PP next.
uint64_t ScaledInvSqrtOnDisk(DiskWorkspace& dw, DiskInt& PP, DiskInt& AA, int32_t sizeAlloc, int32_t formula,
                             CheckReport* checks);
// A number of the disk modes at rest between two stages: its residue, taken
// where it was last checked (a resumed run has checked it against its resume
// file), and the comparison before the stage that reads it again.
// area: as for ResidueOfDiskInt (disk/disk_residue.h); known, when set, is
// that residue as the check just before took it from the same limbs. The
// comparison returns the residue of x's limbs (limb 0 as unit) as it read
// them, for the product that reads x next.
uint64_t RestingNumberResidue(const DiskInt& x, CheckReport* checks, DiskWorkArea area = {},
                              const uint64_t* known = nullptr);
uint64_t CheckRestingNumber(const DiskInt& x, uint64_t residue, CheckReport* checks, const char* what,
                            DiskWorkArea area = {});

// The numbers both disk drivers set up alike: the series context, the step
// numbers BP, BT, BQ in memory and PP, QQ, AA on disk (from the resume state
// when one is given; stage is then its stage, else `fresh`).
struct DiskPiNumbers {
  SeriesContext Series;
  BigInt BP, BT, BQ;
  DiskInt PP, QQ, AA;
  int32_t Stage = 0;
};
void SetUpDiskPiNumbers(DiskPiNumbers& n, const DiskPiRun& run, int32_t terms, int32_t sizeAlloc,
                        int32_t bigSizeAlloc, int32_t fresh);
// Saves the state through run.Save (the seconds of this run counted from t0)
// and releases the step numbers and the series context.
void StopDiskPi(DiskPiNumbers& n, const DiskPiRun& run, double t0, int32_t stage);
// Releases the step numbers and the series context at the end of a run.
void ReleaseDiskPiNumbers(DiskPiNumbers& n);

// Returns 1 when pi is complete and result describes its fraction limbs
// (files of "AA"), 0 when the run stopped at the threshold after handing its
// state to run.Save.
int ComputePiBasicDisk(DiskWorkspace& dw, const DiskPiRun& run, DiskInt& result);
