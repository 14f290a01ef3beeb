// The dispatch interface of the transform kernels: the choice of the vector
// width, and what a kernel is handed. The kernels (fft_kernels.h) are
// compiled once for SSE2 and once for AVX2; fft.cpp picks one per call.
#pragma once
#include <cstdint>

#include "runtime/parallel.h"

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
  const double* Twiddle3;    // exp(2 pi i k / Size3), k < Size3 (rows of 3 * 2^b values)
  int32_t Size3;
  int32_t SplitRows;         // column transforms of this many rows and more are split
  double* ColumnBuffer;      // 16T + 47 doubles
  double* RowBuffer;         // 32T doubles
  // The column and row buffers of lane k are those of lane 0 moved by
  // k * LaneStride doubles (a multiple of eight); a pass spreads its blocks
  // over threads only when every thread slot has a lane and the transform is
  // long enough to gain.
  int32_t Lanes;
  int64_t LaneStride;
  bool Parallel;
  // The split column passes store the rows they only write past the caches
  // (aligned arrays only), and fence those stores before a block ends.
  bool Stream = false;
};

inline KernelPlan LanePlan(const KernelPlan& p, int32_t lane) {
  KernelPlan q = p;
  q.ColumnBuffer += lane * p.LaneStride;
  q.RowBuffer += lane * p.LaneStride;
  return q;
}

// body(k, plan) for k in [0, count), each block with the buffers of the lane
// of the thread that runs it; in the calling thread, in order, when the
// plan is not parallel (with lane 0 when the lanes are fewer than the
// threads, which then never transform at the same time). The blocks are the
// caller's, so every thread count performs the same operations on the same
// data.
template <class Body>
inline void OverBlocks(const KernelPlan& p, int64_t count, Body&& body) {
  const bool lanes = p.Lanes >= ThreadCount();
  if (!p.Parallel || count < 2 || !lanes) {
    const KernelPlan q = lanes ? LanePlan(p, WorkerIndex()) : p;
    for (int64_t k = 0; k < count; k++) body(k, q);
    return;
  }
  ParallelBlocks(0, count, 1, [&](int64_t first, int64_t last) {
    const KernelPlan q = LanePlan(p, WorkerIndex());
    for (int64_t k = first; k < last; k++) body(k, q);
  });
}
}  // namespace fftk
