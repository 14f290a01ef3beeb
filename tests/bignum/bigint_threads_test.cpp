// Products, carry passes, the linear operations and the Newton iterations
// give the same limbs for every thread count, and the right ones: long
// products against GMP (with and without the column passes' stores past
// the caches), the block-parallel carry pass on limbs whose carries
// cross its blocks, sums, differences, short products and quotients long
// enough to run in blocks (in place too, with one operand far above the
// other), limb moves against memmove, reciprocal, quotient and inverse
// square root against GMP.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bignum/bigint.h"
#include "bignum/bigint_multiply.h"
#include "bignum/bigint_newton.h"
#include "bignum/quotient_check.h"
#include "bignum/limb_loops.h"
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

// The whole product and the piece product (a long second factor) of a and b,
// with the column passes' stores past the caches from streamLength on.
std::vector<double> Products(int32_t threads, const std::vector<double>& a, const std::vector<double>& b,
                             int32_t streamLength) {
  Threads use(threads);
  FFTState engine;
  InitFFT(engine, 1 << 20);
  engine.Tables.StreamLength = streamLength;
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
  const mpz_class A = LimbsValue(a.data(), int32_t(a.size()), BigIntBase);
  const mpz_class B = LimbsValue(b.data(), int32_t(b.size()), BigIntBase);
  const mpz_class quarter = LimbsValue(a.data(), int32_t(a.size() / 4), BigIntBase);
  const size_t whole = a.size() + b.size();
  for (int32_t streamLength : {FFTTables().StreamLength, 1 << 16}) {
    const std::vector<double> reference = Products(1, a, b, streamLength);
    EXPECT_EQ(LimbsValue(reference.data(), int32_t(whole), BigIntBase), mpz_class(A * B));
    EXPECT_EQ(LimbsValue(reference.data() + whole, int32_t(reference.size() - whole), BigIntBase),
              mpz_class(quarter * B));
    for (int32_t threads : {2, 3, 8})
      EXPECT_TRUE(Products(threads, a, b, streamLength) == reference)
          << threads << " threads, stores past the caches from " << streamLength;
  }
}

// Products whose transforms are three times a power of two, at the sizes
// around each length's ends (the factors just past the power of two below
// it, and full), whole and in pieces of a long factor (the power of two
// above where the parts of 3 * 2^k would be too many), the rows of 768
// values split between the column and row passes: the limbs of GMP's
// product on one thread, the same limbs on 2, 3 and 8.
TEST(ProductThreads, LengthsOfThreeTimesAPowerOfTwoForEveryThreadCount) {
  struct Case { int32_t na, nb, length; };
  const Case cases[] = {
      {1024, 1024, 3072},       {683, 700, 3072},         {900, 1025, 4096},       {1366, 1366, 6144},
      {2048, 1500, 6144},       {2049, 2049, 8192},       {43691, 43691, 3 << 16}, {65536, 60000, 3 << 16},
      {65537, 65537, 1 << 18},  {50000, 300000, 3 << 16}, {50000, 262144, 1 << 18},
      {262144, 262144, 3 << 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "na=" << c.na << " nb=" << c.nb);
    const std::vector<double> a = Operand(c.na, 11), b = Operand(c.nb, 12);
    std::vector<double> reference;
    for (int32_t threads : {1, 2, 3, 8}) {
      Threads use(threads);
      FFTState engine;
      InitFFT(engine, 1 << 20);
      BigInt x = MakeBigInt(a, c.na), y = MakeBigInt(b, c.nb);
      BigInt r = MakeBigInt({}, c.na + c.nb + 2);
      MulBigInt(engine.Work, x, y, r);
      EXPECT_EQ(engine.Work.CacheLength, c.length);
      const std::vector<double> limbs = LimbVector(r);
      FreeFFT(engine);
      if (threads == 1) {
        reference = limbs;
        EXPECT_EQ(LimbsValue(limbs.data(), int32_t(limbs.size()), BigIntBase),
                  mpz_class(LimbsValue(a.data(), c.na, BigIntBase) * LimbsValue(b.data(), c.nb, BigIntBase)));
      } else {
        EXPECT_TRUE(limbs == reference) << threads << " threads";
      }
    }
  }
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

namespace {

// The limbs and offset of x, then its storage freed.
std::vector<double> Take(BigInt& x) {
  std::vector<double> out = LimbVector(x);
  out.push_back(double(x._Offset));
  std::free(x._Block);
  return out;
}

mpz_class ValueOf(const std::vector<double>& taken) {
  return LimbsValue(taken.data(), int32_t(taken.size()) - 1, BigIntBase);
}

}  // namespace

TEST(LinearThreads, SameLimbsAsGmpForEveryThreadCount) {
  const int32_t n = 400000, far = 200000;
  const std::vector<double> a = Operand(n, 3), b = Operand(n - 7, 4);
  auto run = [&](int32_t threads) {
    Threads use(threads);
    std::vector<std::vector<double>> out;
    {  // apart
      BigInt x = MakeBigInt(a, n + 2), y = MakeBigInt(b, n + 2), r = MakeBigInt({}, n + 2);
      AddBigInt(x, y, r);
      out.push_back(Take(r));
      std::free(x._Block);
      std::free(y._Block);
    }
    {  // in place, negative
      BigInt x = MakeBigInt(a, n + 2), y = MakeBigInt(b, n + 2);
      SubstractBigInt(y, x, y);
      out.push_back(Take(y));
      std::free(x._Block);
    }
    {  // in place, a's limbs moving down as b's offset is far above
      BigInt x = MakeBigInt(a, n + 2), y = MakeBigInt(b, n + 2, far);
      AddBigInt(x, y, x);
      out.push_back(Take(x));
      std::free(y._Block);
    }
    {
      BigInt x = MakeBigInt(a, n + 2), y = MakeBigInt(b, n + 2, far);
      SubstractBigInt(x, y, x);
      out.push_back(Take(x));
      std::free(y._Block);
    }
    for (int32_t m : {999, 2, 512, 3}) {
      BigInt x = MakeBigInt(a, n + 2), r = MakeBigInt({}, n + 2);
      // In place but for the quotients by 512 and 3.
      const bool apart = m == 512 || m == 3;
      if (m == 999)
        ShortMulBigInt(x, m, x);
      else
        ShortDivBigInt(x, m, apart ? r : x);
      out.push_back(Take(apart ? r : x));
      std::free((apart ? x : r)._Block);
    }
    return out;
  };
  const std::vector<std::vector<double>> reference = run(1);
  const mpz_class A = LimbsValue(a.data(), n, BigIntBase), B = LimbsValue(b.data(), n - 7, BigIntBase);
  const mpz_class top = A / BasePower(far);  // a at b's offset
  const mpz_class expected[] = {A + B, B - A, top + B, top - B, A * 999, A / 2, A / 512, A / 3};
  const int32_t offsets[] = {0, 0, far, far, 0, 0, 0, 0};
  ASSERT_EQ(reference.size(), std::size(expected));
  for (size_t k = 0; k < reference.size(); k++) {
    EXPECT_EQ(ValueOf(reference[k]), expected[k]) << "case " << k;
    EXPECT_EQ(reference[k].back(), offsets[k]) << "case " << k;
    EXPECT_EQ(NormalisationFault(reference[k].data(), int32_t(reference[k].size()) - 1, BigIntBase), "") << k;
  }
  for (int32_t threads : {2, 3, 8}) EXPECT_TRUE(run(threads) == reference) << threads << " threads";
}

// Moves up and down by shifts below and above the parallel length, with the
// ranges overlapping and apart, as memmove moves.
TEST(LimbMoveThreads, SameAsMemmoveForEveryThreadCount) {
  const int64_t n = 1 << 20;
  std::vector<double> start(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; i++) start[size_t(i)] = double(i);
  struct Case {
    int64_t to, from, count;
  };
  const Case cases[] = {{0, 200000, 800000}, {200000, 0, 800000}, {0, 500000, 400000},
                        {600000, 0, 400000}, {1000, 0, 900000},  {0, 1000, 900000}};
  for (const Case& c : cases)
    for (int32_t threads : {1, 2, 3, 8}) {
      Threads use(threads);
      std::vector<double> moved(start), expected(start);
      limb_loops::Move(moved.data(), c.to, c.from, c.count);
      std::memmove(expected.data() + c.to, expected.data() + c.from, size_t(c.count) * sizeof(double));
      EXPECT_TRUE(moved == expected) << c.to << " <- " << c.from << " x " << c.count << ", " << threads << " threads";
    }
}

// The end of a run at the top found in blocks where the plain scan from
// the top finds it: runs shorter than a block, across blocks and groups of
// them, down to limb 0, of zeros (-0.0 among them) and of the largest limb.
TEST(LimbRunThreads, SameAsAPlainScanForEveryThreadCount) {
  const int64_t n = 1200000;
  for (double value : {0.0, 999999999999.0})
    for (int64_t end : {n, n - 5, int64_t(900000), int64_t(524289), int64_t(131071), int64_t(1), int64_t(0)}) {
      std::vector<double> d(static_cast<size_t>(n), value);
      for (int64_t i = 0; i < end; i += 977) d[size_t(i)] = 7.0;
      if (end > 0) d[size_t(end - 1)] = 7.0;
      if (value == 0.0 && end + 3 < n) d[size_t(end + 3)] = -0.0;
      int64_t plain = n;
      while (plain > 0 && d[size_t(plain - 1)] == value) plain--;
      for (int32_t threads : {1, 2, 3, 8}) {
        Threads use(threads);
        EXPECT_EQ(limb_loops::RunEnd(d.data(), n, value), plain) << value << " up from " << end << ", " << threads;
      }
    }
}

// Long enough for the linear passes to run in blocks and for the square to
// take two slices: the reciprocal of a quotient and the inverse square root
// on 1, 2, 3 and 8 threads, the same limbs and within their bounds of GMP.
TEST(NewtonThreads, SameLimbsAsGmpForEveryThreadCount) {
  const int32_t N = 1 << 19, M = 200000, K = 10005;
  const std::vector<double> qLimbs = Operand(M, 5), dLimbs = Operand(M, 6);
  auto run = [&](int32_t threads) {
    Threads use(threads);
    FFTState engine;
    InitFFT(engine, N);
    std::vector<std::vector<double>> out;
    BigInt q = MakeBigInt(qLimbs, M + 1, -5), d = MakeBigInt(dLimbs, M, 3), r = MakeBigInt({}, M);
    BigInt y = MakeBigInt({}, N / 3 + 8), w, room = MakeBigInt({}, M + 2);
    // With the division's proof of its quotient, which must hold as well.
    QuotientCheck check;
    LendQuotientCheckRoom(check, room._Digits, M + 2);
    StartQuotientCheck(check, q, d);
    DivBigInt(engine.Work, q, d, r, w, y, &check.Step);
    EXPECT_TRUE(check.Step.Verified) << threads << " threads";
    out.push_back({double(check.Step.Residue >> 32), double(check.Step.Residue & 0xffffffffu)});
    out.push_back(Take(q));
    BigInt root = MakeBigInt({}, M), s = MakeBigInt({}, 3 * M + 8);
    ShortSqrtInvBigInt(engine.Work, K, root, s);
    out.push_back(Take(root));
    for (BigInt* x : {&d, &r, &y, &s, &room}) std::free(x->_Block);
    FreeFFT(engine);
    return out;
  };
  const std::vector<std::vector<double>> reference = run(1);
  // q / d = qv B^-5 / (dv B^3) to a relative error below B^(5-M).
  const std::vector<double>& q = reference[1];
  const int64_t shift = -int64_t(q.back()) - 8;
  ASSERT_GE(shift, 0);
  const mpz_class exact = LimbsValue(qLimbs.data(), M, BigIntBase) * BasePower(shift) /
                          LimbsValue(dLimbs.data(), M, BigIntBase);
  mpz_class diff = ValueOf(q) - exact;
  diff = abs(diff) * BasePower(M - 5);
  EXPECT_TRUE(diff < exact) << "relative error above B^(5-M)";
  // y = 1 / sqrt(K) to M limbs, within 4 units of its last limb.
  const std::vector<double>& root = reference[2];
  EXPECT_EQ(root.size(), size_t(M) + 1);
  EXPECT_EQ(root.back(), -M);
  mpz_class exactRoot = BasePower(2 * int64_t(M)) / K;
  mpz_sqrt(exactRoot.get_mpz_t(), exactRoot.get_mpz_t());
  const mpz_class off = ValueOf(root) - exactRoot;
  EXPECT_LE(std::abs(mpz_get_d(off.get_mpz_t())), 4.0);
  for (int32_t threads : {2, 3, 8}) EXPECT_TRUE(run(threads) == reference) << threads << " threads";
}

// Squares of one and of two slices whose first piece is the slice itself
// (squared as the inverse loads it), exact against GMP and the same limbs
// for every thread count, with the column transforms split and unsplit.
TEST(SquareThreads, SameLimbsAsGmpForEveryThreadCount) {
  const std::vector<double> a = Operand(60000, 7);
  const mpz_class A = LimbsValue(a.data(), int32_t(a.size()), BigIntBase);
  for (int32_t splitRows : {1024, 16})
    for (int32_t N : {1 << 18, 1 << 16}) {
      std::vector<double> reference;
      for (int32_t threads : {1, 2, 3, 8}) {
        Threads use(threads);
        FFTState engine;
        InitFFT(engine, N);
        engine.Tables.SplitRows = splitRows;
        BigInt x = MakeBigInt(a, int32_t(a.size()), -int32_t(a.size())), r = MakeBigInt({}, 2 * int32_t(a.size()) + 2);
        TopSquareBigInt(engine.Work, x, r);
        const std::vector<double> limbs = LimbVector(r);
        std::free(x._Block);
        std::free(r._Block);
        FreeFFT(engine);
        if (threads == 1) {
          reference = limbs;
          EXPECT_EQ(LimbsValue(limbs.data(), int32_t(limbs.size()), BigIntBase), mpz_class(A * A))
              << "N=" << N << " split from " << splitRows;
        } else {
          EXPECT_TRUE(limbs == reference) << threads << " threads, N=" << N << " split from " << splitRows;
        }
      }
    }
}
