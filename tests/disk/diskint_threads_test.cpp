// The streamed linear operations of disk numbers give the same limbs for
// every thread count, and the right ones against GMP, when their blocks are
// long enough for the threads to share (carries and remainders then cross
// the pieces of a block); and two of them run at once on two threads, each
// in a work area of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "disk/disk_file.h"
#include "disk/diskint.h"
#include "runtime/threads.h"
#include "support/limbs.h"
#include "support/work_folder.h"

namespace {

using Limbs = std::vector<double>;
constexpr double Top = 999999999999.0;

struct Threads {
  int32_t saved = ThreadCount();
  explicit Threads(int32_t n) { SetThreadCount(n); }
  ~Threads() { SetThreadCount(saved); }
};

// Random limbs with long runs of 0 and of the largest limb, one of them over
// a whole piece of a shared block (limbs 16000 to 33000), where a carry
// entering it runs through.
Limbs Operand(int32_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  Limbs d = RandomLimbs(rng, n, BigIntBase);
  for (int32_t i = 0; i + 1 < n; i++) {
    const int32_t run = (i / 2500) % 5;
    if (run == 1) d[size_t(i)] = 0.0;
    if (run == 3) d[size_t(i)] = Top;
    if (i >= 16000 && i < 33000) d[size_t(i)] = seed % 2 ? Top : 0.0;
  }
  return d;
}

DiskInt Make(const char* name, const Limbs& limbs, int32_t alloc) {
  DiskInt x;
  InitDiskInt(x, name, alloc);
  WriteDiskInt(limbs.data(), x, int32_t(limbs.size()), 0);
  x._N = int32_t(limbs.size());
  return x;
}

Limbs Read(const DiskInt& x) {
  Limbs v(size_t(x._N));
  ReadDiskInt(x, v.data(), x._N, 0);
  return v;
}

mpz_class Value(const Limbs& limbs) { return LimbsValue(limbs.data(), int32_t(limbs.size()), BigIntBase); }

// floor(v / m), but the lowest limb rounds floor(v / m + 0.1): a remainder
// of 0.9 m and more rounds up. The operands keep away from 0.9 m.
mpz_class ShortQuotient(const mpz_class& v, int32_t m) {
  mpz_class q, r;
  mpz_fdiv_qr_ui(q.get_mpz_t(), r.get_mpz_t(), v.get_mpz_t(), uint32_t(m));
  const double fraction = double(r.get_ui()) / m;
  EXPECT_GT(std::fabs(fraction - 0.9), 1e-3) << "operand too close to the rounding of the lowest limb";
  if (fraction > 0.9) q += 1;
  return q;
}

// One operation on the operands a, b (as files), into a result file, with
// the work area given.
struct Operation {
  const char* name;
  int32_t m;  // the short factor or divisor; 0 for the others
};
const Operation Operations[] = {{"add", 0},     {"subtract", 0},   {"subtract below", 0}, {"times 9007", 9007},
                                {"times 7", 7}, {"divide by 3", 3}, {"divide by 9007", 9007}, {"carry", 0}};

struct Outcome {
  Limbs limbs;
  int32_t n, offset;
};

// Unnormalised limbs of either sign below 2^52, as the sums of piece
// products leave them, with carries of 1 running through a whole piece.
Limbs RawLimbs(size_t n) {
  std::mt19937_64 rng(n);
  Limbs raw(n);
  for (double& limb : raw) limb = double(int64_t(rng() % (uint64_t(1) << 52)) - (int64_t(1) << 51));
  for (size_t i = 20000; i < 40000; i++) raw[i] = i % 2 ? Top : 1e12;
  raw.back() = 5e14;
  return raw;
}

// The disk side only (the oracle's caches are not for several threads).
Outcome Apply(const Operation& op, const Limbs& a, const Limbs& b, DiskWorkArea area, const std::string& prefix) {
  const int32_t room = int32_t(std::max(a.size(), b.size())) + 4;
  const std::string an = prefix + "a", bn = prefix + "b", rn = prefix + "r";
  DiskInt x = Make(an.c_str(), a, room), y = Make(bn.c_str(), b, room), r;
  InitDiskInt(r, rn.c_str(), room);
  const std::string name = op.name;
  if (name == "add") {
    AddDiskInt(x, y, r, area);
  } else if (name == "subtract") {
    SubstractDiskInt(x, y, r, area);
  } else if (name == "subtract below") {
    SubstractDiskInt(y, x, r, area);  // a negative difference
  } else if (op.m != 0 && name.rfind("times", 0) == 0) {
    ShortMulDiskInt(x, op.m, x, area);  // in place
    r = x;
  } else if (op.m != 0) {
    ShortDivDiskInt(x, op.m, r, area);
  } else {
    r = Make(rn.c_str(), RawLimbs(a.size()), room);
    UpdateDiskInt(r, area);
  }
  return Outcome{Read(r), r._N, r._Offset};
}

mpz_class Expected(const Operation& op, const Limbs& a, const Limbs& b) {
  const std::string name = op.name;
  if (name == "add") return Value(a) + Value(b);
  if (name == "subtract") return Value(a) - Value(b);
  if (name == "subtract below") return Value(b) - Value(a);
  if (op.m != 0 && name.rfind("times", 0) == 0) return Value(a) * op.m;
  if (op.m != 0) return ShortQuotient(Value(a), op.m);
  return Value(RawLimbs(a.size()));
}

class DiskIntThreads : public WorkFolderTest {
 protected:
  void TearDown() override {
    DiskFileLimbs = 250000000;
    WorkFolderTest::TearDown();
  }
};

}  // namespace

TEST_F(DiskIntThreads, LinearPassesGiveTheSameLimbsForEveryThreadCount) {
  DiskFileLimbs = 70000;  // blocks cross file boundaries
  const Limbs a = Operand(130001, 1), b = Operand(120003, 2);
  // A lent area of 300000 limbs: blocks of 99999 limbs for three operands,
  // 149999 for two, 299999 for one, cut into pieces of 16384.
  Limbs area(300001);
  for (const Operation& op : Operations) {
    SCOPED_TRACE(op.name);
    Outcome reference;
    for (int32_t threads : {1, 2, 3, 8}) {
      Threads use(threads);
      Outcome got = Apply(op, a, b, DiskWorkArea{area.data(), 300000}, "t");
      EXPECT_EQ(NormalisationFault(got.limbs.data(), got.n, BigIntBase), "") << threads << " threads";
      if (threads == 1) {
        EXPECT_EQ(Value(got.limbs), Expected(op, a, b));
        reference = got;
      } else {
        EXPECT_EQ(got.limbs, reference.limbs) << threads << " threads";
        EXPECT_EQ(got.n, reference.n);
        EXPECT_EQ(got.offset, reference.offset);
      }
    }
  }
}

TEST_F(DiskIntThreads, TwoOperationsAtOnceEachInItsOwnArea) {
  const Limbs a = Operand(90001, 3), b = Operand(80001, 4);
  // Each thread's passes share their blocks with further threads. Under
  // the thread-sanitizer build's scheduler, LLVM's OpenMP runtime fails
  // when short-lived program threads make teams of their own at once, so
  // there each runs its passes alone.
#if defined(TORVEX_OPENMP_SCHEDULER)
  Threads use(1);
#else
  Threads use(3);
#endif
  for (size_t i = 0; i + 1 < std::size(Operations); i += 2) {
    const Operation &first = Operations[i], &second = Operations[i + 1];
    SCOPED_TRACE(std::string(first.name) + " beside " + second.name);
    Limbs areaX(200001), areaY(200001);
    Outcome x, y;
    std::thread one([&] { x = Apply(first, a, b, DiskWorkArea{areaX.data(), 200000}, "x"); });
    std::thread two([&] { y = Apply(second, b, a, DiskWorkArea{areaY.data(), 200000}, "y"); });
    one.join();
    two.join();
    EXPECT_EQ(Value(x.limbs), Expected(first, a, b)) << first.name;
    EXPECT_EQ(Value(y.limbs), Expected(second, b, a)) << second.name;
  }
}
