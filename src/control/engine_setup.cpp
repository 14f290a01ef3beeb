#include "control/engine_setup.h"

#include <cstdlib>

#include "runtime/runtime.h"
#include "disk/disk_multiply.h"
#include "disk/diskint.h"
#include "fft/fft.h"

FFTState RunFFTState;
double* DiskWorkBuffer = nullptr;
int32_t DiskWorkBufferSize = 0;

namespace {
void* DiskWorkBlock = nullptr;  // the allocation behind DiskWorkBuffer
}

void InitStandardMode(int32_t fftSize) {
  // The workspace holds the multiplication scratch; a set-up for another
  // size (tests set up several in one process) replaces the earlier one.
  InitFFT(RunFFTState, fftSize);
}

void InitDiskModes(int32_t fftSize) {
  InitStandardMode(fftSize);
  int32_t k = fftSize / 3;
  std::free(DiskWorkBlock);
  AllocDoubles(2 * int64_t(k) + 1, &DiskWorkBlock, &DiskWorkBuffer);
  DiskWorkBufferSize = 2 * k;
  // Disk products use the FFT until the NTT engine is set up, and the linear
  // operations use their own blocks until a caller lends this buffer.
  NTTReady = 0;
  BorrowedBuffer = nullptr;
  BorrowedBufferSize = 0;
}
