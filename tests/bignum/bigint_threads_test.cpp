// Products and carry passes give the same limbs for every thread count, and
// the right ones: long products against GMP, the block-parallel carry pass
// on limbs whose carries cross its blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bignum/bigint.h"
#include "bignum/bigint_multiply.h"
#include "fft/fft.h"
#include "runtime/threads.h"
#include "support/limbs.h"

namespace {

// Random limbs with long runs of 0 and of the largest limb.
std::vector<double> Operand(int32_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<double> d = RandomLimbs(rng, n, BigIntBase);
  for (int32_t i = 0; i + 1 < n; i++) {
    const int32_t run = (i / 1500) % 4;
    if (run == 1) d[size_t(i)] = 0.0;
    if (run == 3) d[size_t(i)] = 999999999999.0;
  }
  return d;
}

struct Threads {
  int32_t saved = ThreadCount();
  explicit Threads(int32_t n) { SetThreadCount(n); }
  ~Threads() { SetThreadCount(saved); }
};

// The whole product and the piece product (a long second factor) of a and b.
std::vector<double> Products(int32_t threads, const std::vector<double>& a, const std::vector<double>& b) {
  Threads use(threads);
  FFTState engine;
  InitFFT(engine, 1 << 20);
  BigInt x = MakeBigInt(a, int32_t(a.size())), y = MakeBigInt(b, int32_t(b.size()));
  BigInt r = MakeBigInt({}, int32_t(a.size() + b.size()) + 2);
  MulBigInt(engine.Work, x, y, r);
  std::vector<double> limbs = LimbVector(r);
  BigInt half = MakeBigInt(std::vector<double>(a.begin(), a.begin() + a.size() / 4), int32_t(a.size() / 4));
  MulBigInt(engine.Work, half, y, r);
  const std::vector<double> pieces = LimbVector(r);
  limbs.insert(limbs.end(), pieces.begin(), pieces.end());
  FreeFFTWorkspace(engine.Work);
  return limbs;
}

}  // namespace

TEST(ProductThreads, SameLimbsAsGmpForEveryThreadCount) {
  const std::vector<double> a = Operand(150000, 1), b = Operand(170000, 2);
  const std::vector<double> reference = Products(1, a, b);
  const mpz_class A = LimbsValue(a.data(), int32_t(a.size()), BigIntBase);
  const mpz_class B = LimbsValue(b.data(), int32_t(b.size()), BigIntBase);
  const size_t whole = a.size() + b.size();
  EXPECT_EQ(LimbsValue(reference.data(), int32_t(whole), BigIntBase), mpz_class(A * B));
  const mpz_class quarter = LimbsValue(a.data(), int32_t(a.size() / 4), BigIntBase);
  EXPECT_EQ(LimbsValue(reference.data() + whole, int32_t(reference.size() - whole), BigIntBase), mpz_class(quarter * B));
  for (int32_t threads : {2, 3, 8}) EXPECT_TRUE(Products(threads, a, b) == reference) << threads << " threads";
}

// Limbs near the largest a double holds exactly, of both signs, and runs of
// B - 1 and 0 across the blocks, so that the settling carries ripple from
// one block into the next.
TEST(CarryPassThreads, SameLimbsAndValueForEveryThreadCount) {
  const int32_t n = 400000;
  std::mt19937_64 rng(5);
  std::uniform_int_distribution<int64_t> big(-(int64_t(1) << 52), int64_t(1) << 52);
  std::vector<double> d(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; i++) d[size_t(i)] = double(big(rng));
  for (int32_t i = 60000; i < 140000; i++) d[size_t(i)] = 999999999999.0;
  for (int32_t i = 200000; i < 270000; i++) d[size_t(i)] = 0.0;
  d[59999] = 1e12 + 5;
  d[199999] = -3;
  d[size_t(n) - 1] = 1e15;
  const mpz_class value = LimbsValue(d.data(), n, BigIntBase);
  std::vector<double> reference;
  for (int32_t threads : {1, 2, 3, 8}) {
    Threads use(threads);
    std::vector<double> limbs(d);
    limbs.push_back(0.0);
    BigInt x = MakeBigInt(limbs, n + 1);
    x._N = n;
    UpdateBigInt(x);
    const std::vector<double> out = LimbVector(x);
    if (threads == 1) {
      reference = out;
      EXPECT_EQ(LimbsValue(out.data(), int32_t(out.size()), BigIntBase), value);
      EXPECT_EQ(NormalisationFault(out.data(), int32_t(out.size()), BigIntBase), "");
    } else {
      EXPECT_TRUE(out == reference) << threads << " threads";
    }
  }
}
