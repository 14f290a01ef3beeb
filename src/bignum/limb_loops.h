// Element-wise loops over long limb arrays (sums, differences, short
// products, moves) in blocks over threads, each limb computed exactly as the
// serial loop computes it, so that every thread count gives the same limbs.
// Results may share the limbs of an operand: a loop then runs in parallel
// only where no block reads a limb another block writes.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "runtime/parallel.h"

namespace limb_loops {

// Limbs per block (256 KB), and the length from which the loops run in parallel.
constexpr int64_t kBlock = 1 << 15;
constexpr int64_t kParallelLimbs = 1 << 17;

// How a loop writing out[0 .. n) may read in[0 .. m): 0 when every block may
// run at once (the same place or apart), s > 0 when `in` starts s limbs above
// `out` inside it (a read of limb i + s before the write of limb i), -1 when
// it reads below what it writes (only the serial order is defined then).
inline int64_t ReadShift(const double* out, int64_t n, const double* in, int64_t m) {
  if (in == out || m <= 0 || n <= 0 || in + m <= out || out + n <= in) return 0;
  return in > out ? int64_t(in - out) : -1;
}

// The smallest of two shifts (-1 wins, 0 means none).
inline int64_t CombineShifts(int64_t a, int64_t b) {
  if (a < 0 || b < 0) return -1;
  if (a == 0) return b;
  if (b == 0) return a;
  return std::min(a, b);
}

// body(first, last) over [0, n) in increasing order as the serial loop, or
// in blocks at once: all of them when shift is 0, else in runs of `shift`
// limbs from the bottom up (each run reads only limbs the runs above it
// have not written yet), the blocks of one run at once.
template <typename Body>
void Run(int64_t n, int64_t shift, Body&& body) {
  if (n <= 0) return;
  if (n < kParallelLimbs || shift < 0 || (shift > 0 && shift < kParallelLimbs)) {
    body(int64_t(0), n);
    return;
  }
  if (shift == 0) {
    ParallelBlocks(0, n, kBlock, body);
    return;
  }
  for (int64_t first = 0; first < n; first += shift) ParallelBlocks(first, std::min(n, first + shift), kBlock, body);
}

// memmove(d + to, d + from, count limbs) with the same result.
inline void Move(double* d, int64_t to, int64_t from, int64_t count) {
  if (to == from || count <= 0) return;
  const int64_t shift = to > from ? to - from : from - to;
  if (count < kParallelLimbs || shift < kParallelLimbs) {
    std::memmove(d + to, d + from, size_t(count) * sizeof(double));
    return;
  }
  auto copy = [&](int64_t first, int64_t last) {
    std::memcpy(d + to + first, d + from + first, size_t(last - first) * sizeof(double));
  };
  if (to < from) {
    // Down: runs from the bottom, each reading limbs no earlier run wrote.
    for (int64_t first = 0; first < count; first += shift)
      ParallelBlocks(first, std::min(count, first + shift), kBlock, copy);
  } else {
    // Up: runs from the top.
    for (int64_t last = count; last > 0; last -= shift) ParallelBlocks(std::max<int64_t>(0, last - shift), last, kBlock, copy);
  }
}

// The end of the run of `value` at the top of d[0 .. n): the index just
// above the highest limb that is not `value` (0 when all are), as the serial
// scan from the top finds it. A long run (the zeros above a Newton error)
// is scanned in blocks at once, groups of blocks from the top down.
inline int64_t RunEnd(const double* d, int64_t n, double value) {
  auto scan = [&](int64_t low, int64_t high) {
    for (int64_t i = high; i > low; i--)
      if (d[i - 1] != value) return i;
    return int64_t(-1);
  };
  // Most runs are short: the top block alone first.
  int64_t top = std::max<int64_t>(0, n - kBlock);
  if (const int64_t end = scan(top, n); end >= 0) return end;
  const int64_t group = 16 * kBlock;
  std::array<int64_t, 16> ends;
  while (top > 0) {
    const int64_t low = std::max<int64_t>(0, top - group);
    if (top - low < kParallelLimbs) {
      if (const int64_t end = scan(low, top); end >= 0) return end;
      top = low;
      continue;
    }
    std::fill(ends.begin(), ends.end(), int64_t(-1));
    ParallelBlocks(low, top, kBlock, [&](int64_t first, int64_t last) { ends[size_t((first - low) / kBlock)] = scan(first, last); });
    for (int64_t k = 15; k >= 0; k--)
      if (ends[size_t(k)] >= 0) return ends[size_t(k)];
    top = low;
  }
  return 0;
}

// Zeros d[0 .. count).
inline void Zero(double* d, int64_t count) {
  Run(count, 0, [&](int64_t first, int64_t last) { std::memset(d + first, 0, size_t(last - first) * sizeof(double)); });
}

}  // namespace limb_loops
