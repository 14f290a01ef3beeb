#include "results/compressed.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/runtime.h"
#include "disk/disk_file.h"
#include "results/block_sums.h"

void PackThreeLimbs(double w0, double w1, double w2, uint32_t g[4]) {
  // Limbs below 10^12 divided by powers of ten: the quotients' floors are
  // exact in double precision.
  double g0 = std::floor(w2 / 1000);
  double h1 = std::floor(w1 / 1000000);
  double h0 = std::floor(w0 / 1000000000);
  double g1 = (w2 - 1000 * g0) * 1000000 + h1;
  double g2 = (w1 - 1000000 * h1) * 1000 + h0;
  double g3 = w0 - 1000000000 * h0;
  g[0] = uint32_t(int64_t(g0));
  g[1] = uint32_t(int64_t(g1));
  g[2] = uint32_t(int64_t(g2));
  g[3] = uint32_t(int64_t(g3));
}

void WriteCompressedResult(const DiskInt& source, double digitCount, DiskInt& target) {
  // Three limbs of padding room, and two elements out per three limbs in.
  double limbs[CompressPieceLimbs + 3];
  double elements[2 * (CompressPieceLimbs + 3) / 3];
  int32_t written = 0;  // elements
  BlockSumWriter sums;
  for (int32_t remaining = source._N; remaining > 0; remaining -= CompressPieceLimbs) {
    int32_t d = remaining < CompressPieceLimbs ? remaining : CompressPieceLimbs;
    ReadDiskInt(source, limbs, d, remaining - d);
    if (d % 3 != 0) {
      // Only the lowest piece: zero digits complete its last group.
      int32_t fill = 3 - d % 3;
      std::memmove(limbs + fill, limbs, sizeof(double) * size_t(d));
      for (int32_t j = 0; j < fill; j++) limbs[j] = 0.0;
      d += fill;
    }
    int32_t count = 0;
    for (int32_t top = d - 1; top >= 2; top -= 3) {
      uint32_t g[4];
      PackThreeLimbs(limbs[top - 2], limbs[top - 1], limbs[top], g);
      // The elements are bytes, not numbers: copied, never computed with.
      std::memcpy(&elements[count], g, 16);
      count += 2;
    }
    WriteDiskInt(elements, target, count, written);
    sums.Add(elements, count);
    written += count;
  }
  char name[sizeof target._Name + 8];
  // The checksums first: a companion "-info" that is there vouches for them.
  if (!sums.Write(target._Name, digitCount)) FatalError("ERROR, file %s-sums cannot be written", target._Name);
  std::snprintf(name, sizeof name, "%s-info", target._Name);
  FILE* info = std::fopen(name, "w");
  // Without its companion file the data cannot be read back.
  if (info == nullptr) FatalError("ERROR, file %s cannot be created\nFile %s: %s", name, name, std::strerror(errno));
  std::fprintf(info, "%.0lf\n", digitCount);
  if (std::fclose(info) != 0) FatalError("ERROR, file %s cannot be written\nFile %s: %s", name, name, std::strerror(errno));
}
