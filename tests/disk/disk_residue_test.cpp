// The residue of a disk number, read back block by block or in the longer
// runs of a work area whose residues the threads share: GMP's for every
// run length and thread count, over files of their own size.
#include "disk/disk_residue.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bignum/residue_check.h"
#include "disk/disk_file.h"
#include "disk/diskint.h"
#include "runtime/threads.h"
#include "support/limbs.h"
#include "support/work_folder.h"

namespace {

class DiskResidue : public WorkFolderTest {
 protected:
  void TearDown() override {
    DiskFileLimbs = 250000000;
    SetThreadCount(saved_threads_);
    WorkFolderTest::TearDown();
  }
  int32_t saved_threads_ = ThreadCount();
};

mpz_class Mod(const mpz_class& v) {
  const mpz_class prime(std::to_string(ResiduePrime));
  mpz_class m = v % prime;
  return m < 0 ? m + prime : m;
}

TEST_F(DiskResidue, SameInEveryRunLengthAndThreadCount) {
  DiskFileLimbs = 30000;  // the number spans several files
  std::mt19937_64 rng(13);
  const int32_t n = 100001;
  std::vector<double> limbs = RandomLimbs(rng, n, BigIntBase);
  for (int32_t i = 0; i < n; i++) {
    const int32_t run = (i / 7000) % 3;  // runs of 0 and of the largest limb
    if (run == 1) limbs[size_t(i)] = 0.0;
    if (run == 2) limbs[size_t(i)] = 999999999999.0;
  }
  DiskInt x;
  InitDiskInt(x, "RX", n + 4);
  WriteDiskInt(limbs.data(), x, n, 0);
  x._N = n;
  const int32_t from = 1234;  // a window of the limbs, as the checks read one
  const mpz_class whole = Mod(LimbsValue(limbs.data(), n, BigIntBase));
  const mpz_class window = Mod(LimbsValue(limbs.data() + from, n - from, BigIntBase));
  std::vector<double> area(200000);
  for (int32_t size : {0, 8001, 65536, 200000}) {
    for (int32_t threads : {1, 2, 3, 8}) {
      SetThreadCount(threads);
      const DiskWorkArea a{area.data(), size};
      EXPECT_EQ(mpz_class(std::to_string(ResidueOfDiskInt(x, a))), whole) << size << " " << threads;
      EXPECT_EQ(mpz_class(std::to_string(ResidueOfDiskIntLimbs(x, from, n - from, a))), window)
          << size << " " << threads;
    }
  }
  DeleteDiskInt(x);
}

}  // namespace
