#include "control/engine_setup.h"

#include "bignum/bigint_multiply.h"
#include "control/runtime.h"
#include "disk/disk_multiply.h"
#include "disk/diskint.h"
#include "fft/fft.h"

double* DiskWorkBuffer = nullptr;
int32_t DiskWorkBufferSize = 0;

void InitStandardMode(int32_t fftSize) {
  InitFFT(fftSize);
  // One transform takes factors of at most floor(N/3) limbs: the piece
  // products keep the next piece of their long factor here.
  NewBigInt(MulScratch, fftSize / 3);
}

void InitDiskModes(int32_t fftSize) {
  InitStandardMode(fftSize);
  int32_t k = fftSize / 3;
  void* block = nullptr;
  AllocDoubles(2 * int64_t(k) + 1, &block, &DiskWorkBuffer);
  DiskWorkBufferSize = 2 * k;
  // Disk products use the FFT until the NTT engine is set up, and the linear
  // operations use their own blocks until a caller lends this buffer.
  NTTReady = 0;
  BorrowedBuffer = nullptr;
  BorrowedBufferSize = 0;
}
