#include "results/verify.h"

#include <cmath>

#include "disk/disk_file.h"

namespace {
// Known limbs of the fraction of pi: limb number p counted from the top
// holds digits 12p - 11 to 12p after the point.
struct ReferenceLimb {
  int32_t p;
  double limb;
};
const ReferenceLimb References[] = {
    {2000, 999414021689.0},    {4160, 953693749971.0},    {8300, 486760520801.0},
    {20800, 521912782585.0},   {41600, 760855955518.0},   {83300, 327375064260.0},
    {166000, 18563503069.0},   {333000, 289854968029.0},  {666000, 418084871903.0},
    {1333000, 307677096351.0}, {2666000, 583709988076.0},
};
}  // namespace

int VerifyPi(double digitCount, const BigInt* memory, const DiskInt* disk) {
  int32_t n = memory != nullptr ? memory->_N : disk->_N;
  // From the deepest place up: an error in the series shows first at the end.
  for (int k = int(sizeof References / sizeof References[0]) - 1; k >= 0; k--) {
    const ReferenceLimb& ref = References[k];
    if (!(12.0 * ref.p < digitCount)) continue;
    int32_t index = n - ref.p;
    // A result too short to hold the place cannot be right.
    if (index < 0) return 0;
    double limb;
    if (memory != nullptr)
      limb = memory->_Digits[index];
    else
      ReadDiskInt(*disk, &limb, 1, index);
    // Written so that a limb that is not a number (NaN) fails: it compares
    // false with everything, and would otherwise pass for the right one.
    if (!(std::fabs(limb - ref.limb) <= 0.01)) return 0;
  }
  return 1;
}
