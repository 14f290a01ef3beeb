// The dispatch interface of the transform kernels: the choice of the vector
// width, and what a kernel is handed. The kernels (fft_kernels.h) are
// compiled once for SSE2 and once for AVX2; fft.cpp picks one per call.
#pragma once
#include <cstdint>

namespace fftk {
// The vector width of the transforms: AVX2 where the processor has it. The
// choice is made once for the process (both widths give the same bits).
enum class VectorPath { SSE2, AVX2 };
VectorPath ActiveVectorPath();
// Forces a path (tests compare the two); returns false if the processor
// cannot run it, in which case nothing changes. Not for use while another
// thread transforms.
bool SelectVectorPath(VectorPath path);

// Everything a kernel reads or writes besides its data: the read-only
// tables and the column and row buffers of one workspace.
struct KernelPlan {
  const double* Twiddle;     // 4T + 1 doubles, sizes T, T/2, ... 1
  const int32_t* BitReverse; // 2T entries
  int32_t T;
  int32_t SplitRows;         // column transforms of this many rows and more are split
  double* ColumnBuffer;      // 16T + 47 doubles
  double* RowBuffer;         // 32T doubles
};
}  // namespace fftk
