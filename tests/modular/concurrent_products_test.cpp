// Products on workspaces of their own run at once: an NTT product of disk
// numbers on one thread while in-memory FFT products run on others, each
// with its own tables-plus-workspace, and NTT products on NTT workspaces of
// their own, all checked against GMP. Under the thread sanitizer (make tsan)
// this also shows that they share no state.
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "bignum/bigint.h"
#include "bignum/bigint_multiply.h"
#include "disk/disk_file.h"
#include "disk/disk_workspace.h"
#include "disk/diskint.h"
#include "fft/fft.h"
#include "modular/ntt.h"
#include "modular/crt.h"
#include "modular/ntt_multiply.h"
#include "modular/ntt_workspace.h"
#include "modular/residues.h"
#include "support/limbs.h"
#include "support/sanitizers.h"
#include "support/work_folder.h"

namespace {

constexpr int32_t DiskFFTSize = 4096;

mpz_class ValueOf(const std::vector<double>& limbs) {
  return LimbsValue(limbs.data(), int32_t(limbs.size()), BigIntBase);
}

// One in-memory worker: its own FFT tables and workspace, products of
// random factors (the piece path for the longer ones). The factors and
// products are kept for the check after the threads end: the oracle's
// caches are not for several threads.
struct MemoryWorker {
  int32_t N;
  uint64_t seed;
  int rounds;
  std::vector<std::vector<double>> factorsA, factorsB, products;
  void operator()() {
    FFTState engine;
    InitFFT(engine, N);
    std::mt19937_64 rng(seed);
    for (int round = 0; round < rounds; round++) {
      // The shorter factor fits one transform (N / 3 limbs); the other may be longer.
      const int32_t na = 50 + int32_t(rng() % uint64_t(N / 3 - 60)), nb = 50 + int32_t(rng() % uint64_t(N));
      std::vector<double> a = RandomLimbs(rng, na, BigIntBase), b = RandomLimbs(rng, nb, BigIntBase);
      BigInt x = MakeBigInt(a, na), y = MakeBigInt(b, nb), r = MakeBigInt({}, na + nb);
      MulBigInt(engine.Work, x, y, r);
      factorsA.push_back(a);
      factorsB.push_back(b);
      products.push_back(LimbVector(r));
      for (BigInt* z : {&x, &y, &r}) std::free(z->_Block);
    }
    FreeFFTWorkspace(engine.Work);
  }
  int Wrong() const {
    int wrong = 0;
    for (size_t i = 0; i < products.size(); i++)
      if (ValueOf(products[i]) != ValueOf(factorsA[i]) * ValueOf(factorsB[i])) wrong++;
    return wrong;
  }
};

// One NTT worker: products of random factors in memory on an NTT workspace
// of its own, the steps of a disk product without its files (the residue
// files of disk products are named alike in the work folder, so two of those
// cannot run at once there): residues of the elements, the transforms and
// point-wise products of every prime, the batch CRT back into limbs.
struct NTTWorker {
  std::shared_ptr<const NTTTables> tables;
  uint64_t seed;
  int rounds;
  std::vector<std::vector<double>> factorsA, factorsB, products;
  void operator()() {
    NTTWorkspace work;
    NewNTTWorkspace(work, tables);
    std::mt19937_64 rng(seed);
    for (int round = 0; round < rounds; round++) {
      const int32_t na = 20 + int32_t(rng() % 3000), nb = 20 + int32_t(rng() % 3000);
      std::vector<double> a = RandomLimbs(rng, na, BigIntBase), b = RandomLimbs(rng, nb, BigIntBase);
      factorsA.push_back(a);
      factorsB.push_back(b);
      products.push_back(Multiply(work, a, b));
    }
  }
  static std::vector<double> Multiply(NTTWorkspace& work, std::vector<double> a, std::vector<double> b) {
    const int32_t total = int32_t(a.size() + b.size());
    int32_t nntt, g;
    InitCRTP(work, ChooseCRTShape(*work.Tables, total, nntt, g));
    // 12 elements of g digits take g limbs: the factors padded to whole groups.
    const int32_t countA = 12 * int32_t((a.size() + g - 1) / g), countB = 12 * int32_t((b.size() + g - 1) / g);
    a.resize(size_t(countA / 12) * g, 0.0);
    b.resize(size_t(countB / 12) * g, 0.0);
    std::vector<double> ra(size_t(work.NCRT) * countA), rb(size_t(work.NCRT) * countB);
    ResiduesOfElements(work, a.data(), g, countA, ra.data());
    ResiduesOfElements(work, b.data(), g, countB, rb.data());
    std::vector<double> res(size_t(work.NCRT) * nntt), x(nntt), y(nntt);
    for (int32_t i = 0; i < work.NCRT; i++) {
      std::fill(x.begin(), x.end(), 0.0);
      std::fill(y.begin(), y.end(), 0.0);
      std::copy_n(ra.begin() + int64_t(i) * countA, countA, x.begin());
      std::copy_n(rb.begin() + int64_t(i) * countB, countB, y.begin());
      ForwardNTT(work, x.data(), nntt, i);
      ForwardNTT(work, y.data(), nntt, i);
      for (int32_t j = 0; j < nntt; j++) y[j] = MulMod(work.CurrentModulus, x[j], y[j]);
      InverseNTT(work, y.data(), nntt, i);
      std::copy(y.begin(), y.end(), res.begin() + int64_t(i) * nntt);
    }
    // A coefficient's digits reach past the product's top limb by up to CRTDigits + 2 base-10^7 digits.
    std::vector<double> out(size_t(total) + (7 * (work.CRTP.CRTDigits + 2)) / 12 + 4, 0.0);
    BatchCRT(work, res.data(), g, nntt, out.data(), total);
    FreeCRTP(work);
    return out;
  }
  int Wrong() const {
    int wrong = 0;
    for (size_t i = 0; i < products.size(); i++)
      if (ValueOf(products[i]) != ValueOf(factorsA[i]) * ValueOf(factorsB[i])) wrong++;
    return wrong;
  }
};

class ConcurrentProducts : public WorkFolderTest {};

TEST_F(ConcurrentProducts, NTTProductsOnWorkspacesOfTheirOwn) {
#ifdef TORVEX_TSAN_BUILD
  // LLVM's OpenMP runtime, the scheduler of this build, asserts when
  // short-lived threads of the program each make teams of their own at once
  // (a task descriptor freed after its owner thread is gone); the builds with
  // oneTBB run this test.
  GTEST_SKIP() << "several program threads with OpenMP teams of their own";
#endif
  // The tables are built once, before the threads, and only read then.
  const std::shared_ptr<const NTTTables> tables = InitNTT(8192, 1e6);
  for (int workers : {1, 2, 3, 8}) {
    SCOPED_TRACE(testing::Message() << workers << " NTT workers");
    std::vector<NTTWorker> ntt;
    for (int w = 0; w < workers; w++) ntt.push_back(NTTWorker{tables, uint64_t(300 + w), 3, {}, {}, {}});
    std::vector<std::thread> threads;
    for (NTTWorker& n : ntt) threads.emplace_back(std::ref(n));
    for (std::thread& t : threads) t.join();
    for (const NTTWorker& n : ntt) EXPECT_EQ(n.Wrong(), 0) << "seed " << n.seed;
  }
}

TEST_F(ConcurrentProducts, NTTProductOfDiskNumbersBesideFFTProductsInMemory) {
#ifdef TORVEX_TSAN_BUILD
  // LLVM's OpenMP runtime, the scheduler of this build, asserts when
  // short-lived threads of the program each make teams of their own at once
  // (a task descriptor freed after its owner thread is gone); the builds with
  // oneTBB run this test.
  GTEST_SKIP() << "several program threads with OpenMP teams of their own";
#endif
  // The NTT's tables are built once, before the threads, and only read then.
  FFTState diskEngine;
  InitFFT(diskEngine, DiskFFTSize);
  DiskWorkspace disk;
  NewDiskWorkspace(diskEngine.Work, disk);
  InitNTT(2 * DiskFFTSize, 1e6, &disk);

  std::mt19937_64 rng(11);
  const int32_t na = 6000, nb = 5000;
  std::vector<double> a = RandomLimbs(rng, na, BigIntBase), b = RandomLimbs(rng, nb, BigIntBase);
  const mpz_class exact = ValueOf(a) * ValueOf(b);

  // 1, 2 and 7 memory workers beside the disk product: 2, 3 and 8 threads.
  for (int workers : {1, 2, 7}) {
    SCOPED_TRACE(testing::Message() << workers << " memory workers");
    DiskInt A, B, C;
    InitDiskInt(A, "ca", na);
    InitDiskInt(B, "cb", nb);
    InitDiskInt(C, "cc", na + nb);
    WriteDiskInt(a.data(), A, na, 0);
    WriteDiskInt(b.data(), B, nb, 0);
    A._N = na;
    B._N = nb;

    std::vector<MemoryWorker> memory;
    for (int w = 0; w < workers; w++) memory.push_back(MemoryWorker{w % 2 ? 1 << 12 : 1 << 14, uint64_t(100 + w), 6, {}, {}, {}});
    std::vector<std::thread> threads;
    for (MemoryWorker& m : memory) threads.emplace_back(std::ref(m));
    std::thread diskThread([&] { MulDiskIntByNTT(disk, A, B, C); });
    diskThread.join();
    for (std::thread& t : threads) t.join();

    for (const MemoryWorker& m : memory) EXPECT_EQ(m.Wrong(), 0) << "N=" << m.N;
    std::vector<double> product(size_t(C._N));
    ReadDiskInt(C, product.data(), C._N, 0);
    ASSERT_GE(C._Offset, 0);
    EXPECT_TRUE(ValueOf(product) * BasePower(C._Offset) == exact);
    EXPECT_TRUE(disk.Cached.LastProductByNTT);
    for (DiskInt* x : {&A, &B, &C}) DeleteDiskInt(*x);
  }
  FreeDiskWorkspace(disk);
  FreeFFTWorkspace(diskEngine.Work);
}

}  // namespace
