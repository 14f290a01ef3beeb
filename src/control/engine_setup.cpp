#include "control/engine_setup.h"

#include <cstdlib>

#include "bignum/bigint_multiply.h"
#include "control/runtime.h"
#include "disk/disk_multiply.h"
#include "disk/diskint.h"
#include "fft/fft.h"

double* DiskWorkBuffer = nullptr;
int32_t DiskWorkBufferSize = 0;

namespace {
void* DiskWorkBlock = nullptr;  // the allocation behind DiskWorkBuffer
}

void InitStandardMode(int32_t fftSize) {
  InitFFT(fftSize);
  // A set-up for another size (tests set up several in one process) replaces
  // the earlier scratch.
  std::free(MulScratch._Block);
  // One transform takes factors of at most floor(N/3) limbs: the piece
  // products keep the next piece of their long factor here.
  NewBigInt(MulScratch, fftSize / 3);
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
