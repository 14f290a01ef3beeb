// Set-up of the arithmetic engines for the chosen FFT size: the run's FFT
// tables and workspace (with the multiplication scratch), and in the disk
// modes its disk workspace (work buffer, NTT switch off, nothing kept) and
// the cleared lend of the linear operations. The run that owns the record
// hands it to the set-up and then down to the computation.
// Owns: nothing.
#pragma once
#include <cstdint>

#include "disk/disk_workspace.h"
#include "fft/fft.h"

// The engines of one run, owned by the code that runs it from start to end,
// which releases them when it ends. Not copyable: the disk workspace points
// at FFT.Work and the workspace at FFT.Tables.
struct RunEngineRecord {
  FFTState FFT;       // tables for lengths up to the run's FFT size, and its workspace
  DiskWorkspace Disk; // over FFT.Work, in the disk modes

  RunEngineRecord() = default;
  RunEngineRecord(const RunEngineRecord&) = delete;
  RunEngineRecord& operator=(const RunEngineRecord&) = delete;
  ~RunEngineRecord();
};

void InitStandardMode(RunEngineRecord& engine, int32_t fftSize);
void InitDiskModes(RunEngineRecord& engine, int32_t fftSize);
