// Set-up of the arithmetic engines for the chosen FFT size: the FFT state and
// the multiplication scratch, and in the disk modes the work buffer and the
// cleared disk switches.
// Owns: DiskWorkBuffer, DiskWorkBufferSize.
#pragma once
#include <cstdint>

#include "fft/fft.h"

// The run's FFT engine, built by InitStandardMode: its tables and the
// workspace of its one product at a time.
extern FFTState RunFFTState;

extern double* DiskWorkBuffer;       // 2k + 1 doubles, k = floor(fftSize / 3)
extern int32_t DiskWorkBufferSize;   // usable length 2k, in limbs

void InitStandardMode(int32_t fftSize);
void InitDiskModes(int32_t fftSize);
