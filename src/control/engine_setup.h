// Set-up of the arithmetic engines for the chosen FFT size: the run's FFT
// tables and workspace (with the multiplication scratch), and in the disk
// modes its disk workspace (work buffer, NTT switch off, nothing kept) and
// the cleared lend of the linear operations. The run driver hands these down
// to the computation; nothing below control reads them from here.
// Owns: RunEngine.
#pragma once
#include <cstdint>

#include "disk/disk_workspace.h"
#include "fft/fft.h"

struct RunEngineRecord {
  FFTState FFT;       // tables for lengths up to the run's FFT size, and its workspace
  DiskWorkspace Disk; // over FFT.Work, in the disk modes
};
extern RunEngineRecord RunEngine;

void InitStandardMode(int32_t fftSize);
void InitDiskModes(int32_t fftSize);
