/*
 * Sets up and releases the buffers of disk products over a borrowed FFT workspace.
 */
#include "disk/disk_workspace.h"

#include <cstdlib>

#include "disk/diskint.h"
#include "runtime/runtime.h"

void NewDiskWorkspace(FFTWorkspace& fft, DiskWorkspace& d) {
  FreeDiskWorkspace(d);
  d.FFT = &fft;
  const int32_t k = fft.N / 3;
  AllocDoubles(2 * int64_t(k) + 1, &d.Blocks[0], &d.WorkBuffer);
  d.WorkBufferSize = 2 * k;
  d.Block = std::make_unique<double[]>(DiskBlockLimbs);
}

void FreeDiskWorkspace(DiskWorkspace& d) {
  for (void* b : d.Blocks) std::free(b);
  // The reset nulls the freed pointers, so a repeated call frees nothing twice.
  d = DiskWorkspace{};
}
