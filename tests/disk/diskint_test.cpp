#include "disk/diskint.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "disk/disk_file.h"
#include "support/e2e.h"
#include "support/work_folder.h"

namespace {

constexpr double B = 1e12;
constexpr double T = 999999999999.0;

using Limbs = std::vector<double>;

// Exact value of limbs (low first, any signs) as sum limb_i 10^(12 i), by
// halves so that long numbers convert in GMP's fast products; the powers of
// the base are kept, since the halves of one length recur.
const mpz_t& BasePower(size_t k) {
  static std::map<size_t, mpz_t> powers;
  auto [it, fresh] = powers.try_emplace(k);
  if (fresh) {
    mpz_init(it->second);
    mpz_ui_pow_ui(it->second, 10, 12 * k);
  }
  return it->second;
}

void LimbsValue(const double* limbs, size_t n, mpz_t out) {
  if (n <= 1) {
    mpz_set_d(out, n ? limbs[0] : 0.0);
    return;
  }
  size_t half = n / 2;
  mpz_t high;
  mpz_init(high);
  LimbsValue(limbs, half, out);
  LimbsValue(limbs + half, n - half, high);
  mpz_addmul(out, high, BasePower(half));
  mpz_clear(high);
}
void LimbsValue(const std::vector<double>& limbs, mpz_t out) { LimbsValue(limbs.data(), limbs.size(), out); }

class DiskIntTest : public WorkFolderTest {
 protected:
  void TearDown() override {
    DiskFileLimbs = 250000000;
    WorkFolderTest::TearDown();
  }

  static DiskInt Make(const char* name, const Limbs& limbs, int32_t offset = 0, int32_t alloc = -1) {
    DiskInt x;
    InitDiskInt(x, name, alloc >= 0 ? alloc - 1 : int32_t(limbs.size()) + 10);
    WriteDiskInt(limbs.data(), x, int32_t(limbs.size()), 0);
    x._N = int32_t(limbs.size());
    x._Offset = offset;
    return x;
  }
  static Limbs Read(const DiskInt& x) {
    Limbs v(x._N);
    ReadDiskInt(x, v.data(), x._N, 0);
    return v;
  }
  static Limbs Random(int n, uint32_t seed) {
    std::mt19937_64 gen(seed);
    Limbs v(n);
    for (double& limb : v) limb = double(gen() % 1000000000000ULL);
    if (v.back() == 0) v.back() = 1;
    return v;
  }
  // Value of limbs from index `from` on, scaled to the base power `to`
  // (to <= offset + from): exact integer arithmetic for the oracle.
  static void Scaled(const Limbs& limbs, int32_t offset, int32_t from, int32_t to, mpz_t out) {
    LimbsValue(Limbs(limbs.begin() + std::min<size_t>(from, limbs.size()), limbs.end()), out);
    mpz_t p;
    mpz_init(p);
    mpz_ui_pow_ui(p, 10, 12 * uint64_t(offset + from - to));
    mpz_mul(out, out, p);
    mpz_clear(p);
  }
  // Normalised form: limbs below the top in [0, 10^12), no zero on top
  // (unless the number is 0), a negative number topped by a lone -1.
  static void ExpectNormalised(const DiskInt& x, const char* what) {
    Limbs v = Read(x);
    ASSERT_GE(x._N, 1) << what;
    for (int i = 0; i + 1 < x._N; i++) ASSERT_TRUE(v[i] >= 0 && v[i] < B) << what << " limb " << i << " " << v[i];
    if (x._N > 1) {
      EXPECT_NE(v.back(), 0.0) << what;
    }
    if (v.back() < 0) {
      EXPECT_EQ(v.back(), -1.0) << what;
      if (x._N > 1) {
        EXPECT_NE(v[x._N - 2], T) << what;
      }
    }
  }

};

// The three ways the work area is chosen: local blocks, a lent area large
// enough to be cut (blocks of 9999, 14999 or 29999 limbs) and one too small
// for the operations with several operands (blocks of 99 for UpdateDiskInt).
struct Lend {
  const char* name;
  int32_t size;
};
const Lend Lends[] = {{"local", 0}, {"lent 30000", 30000}, {"lent 100", 100}};

DiskWorkArea LendArea(const Lend& lend, std::vector<double>& area) {
  area.assign(lend.size + 1, std::nan(""));
  return DiskWorkArea{lend.size ? area.data() : nullptr, lend.size};
}

TEST_F(DiskIntTest, InitAndViews) {
  DiskInt x;
  InitDiskInt(x, "PP", 99);
  EXPECT_STREQ(x._Name, "PP");
  EXPECT_EQ(x._Alloc, 100);
  EXPECT_EQ(x._N, 0);
  EXPECT_EQ(x._Offset, 0);
  EXPECT_EQ(x._FileStart, 0);
  InitDiskInt(x, "a_name_longer_than_nineteen", 1);
  EXPECT_EQ(std::string(x._Name).size(), 19u);

  Limbs limbs = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  DiskInt n = Make("M", limbs, -10);
  DiskInt view = n;
  MoveDiskIntStart(view, 4);
  EXPECT_EQ(view._N, 6);
  EXPECT_EQ(view._Offset, -6);
  EXPECT_EQ(view._FileStart, 4);
  EXPECT_EQ(view._Alloc, n._Alloc);
  EXPECT_EQ(Read(view), Limbs(limbs.begin() + 4, limbs.end()));
}

TEST_F(DiskIntTest, TrimCases) {
  struct Case {
    Limbs in, out;
  };
  const Case cases[] = {
      {{5, T, T, -1}, {5, -1}},
      {{0, 0, 0}, {0}},
      {{7, 0, -0.0}, {7}},
      {{T, -1}, {-1}},
      {{3, -1}, {3, -1}},
      {{3, -2}, {3, -2}},
      {{4}, {4}},
  };
  for (const Case& c : cases) {
    DiskInt x = Make("X", c.in);
    TrimDiskInt(x);
    EXPECT_EQ(Read(x), c.out) << c.in.size();
  }
  // Runs longer than a block, in both scans.
  Limbs zeros(20001, 0.0);
  zeros[3] = 8;
  DiskInt z = Make("Z", zeros);
  TrimDiskInt(z);
  EXPECT_EQ(z._N, 4);
  Limbs run(20002, T);
  run[0] = 5;
  run.back() = -1;
  DiskInt r = Make("R", run);
  TrimDiskInt(r);
  EXPECT_EQ(Read(r), (Limbs{5, -1}));
}

TEST_F(DiskIntTest, UpdateCases) {
  struct Case {
    Limbs in;
    int32_t alloc;
    Limbs out;
  };
  const Case cases[] = {
      {{B, T}, 3, {0, 0, 1}},
      {{-1, 0}, 2, {-1}},
      {{-5}, 2, {B - 5, -1}},
      {{3 * B + 7, -2}, 2, {7, 1}},
      {{B - 1, 1}, 2, {T, 1}},
  };
  for (const Case& c : cases) {
    DiskInt x = Make("U", c.in, 0, c.alloc);
    UpdateDiskInt(x);
    EXPECT_EQ(Read(x), c.out) << c.in[0];
  }
  DiskInt full = Make("F", {B, T}, 0, 2);
  EXPECT_EXIT((dup2(2, 1), UpdateDiskInt(full)), testing::ExitedWithCode(FatalExitStatus),
              "ERROR in UpdateDiskInt, allocation of a is too small");
}

// Limbs of any sign and size below 2^52, as products and sums leave them.
TEST_F(DiskIntTest, UpdateKeepsTheValueAcrossBlocks) {
  DiskFileLimbs = 7777;  // blocks cross file boundaries
  std::vector<double> area;
  for (const Lend& lend : Lends) {
    const DiskWorkArea work = LendArea(lend, area);
    std::mt19937_64 gen(11);
    Limbs limbs(17500);
    for (double& limb : limbs) limb = double(int64_t(gen() % (uint64_t(1) << 52)) - (int64_t(1) << 51));
    limbs.back() = 5e14;  // positive overall, with a carry out of the top
    DiskInt x = Make("U", limbs, -3);
    mpz_t expected;
    mpz_init(expected);
    LimbsValue(limbs, expected);
    UpdateDiskInt(x, work);
    mpz_t got;
    mpz_init(got);
    LimbsValue(Read(x), got);
    EXPECT_EQ(mpz_cmp(got, expected), 0) << lend.name;
    mpz_clear(got);
    EXPECT_EQ(x._N, 17501) << lend.name;
    EXPECT_EQ(x._Offset, -3);
    ExpectNormalised(x, lend.name);
    mpz_clear(expected);
  }
}

TEST_F(DiskIntTest, CopyAndBigIntConversion) {
  Limbs limbs = Random(17000, 3);
  DiskInt a = Make("A", limbs, -9);
  DiskInt r;
  InitDiskInt(r, "R", 17000);
  CopyDiskInt(a, r);
  EXPECT_EQ(r._N, 17000);
  EXPECT_EQ(r._Offset, -9);
  EXPECT_EQ(Read(r), limbs);

  Limbs digits = Random(9000, 4);
  BigInt b;
  b._N = 9000;
  b._Alloc = 9000;
  b._Offset = -4;
  b._Digits = digits.data();
  DiskInt d;
  InitDiskInt(d, "D", 9000);
  BigIntToDiskInt(b, d);
  EXPECT_EQ(d._N, 9000);
  EXPECT_EQ(d._Offset, -4);
  EXPECT_EQ(Read(d), digits);
}

// Sums and differences against GMP: the operands are aligned on the higher
// offset (lower limbs dropped), over several blocks, with each work area and
// with the result in a third record or in place of either operand.
TEST_F(DiskIntTest, AddAndSubstractMatchGmp) {
  DiskFileLimbs = 7777;  // blocks cross file boundaries
  struct Case {
    int na, nb;
    int32_t offA, offB;
  };
  const Case cases[] = {
      {20000, 19000, -20000, -19003},  // b shorter at the top, a loses 3 limbs
      {9000, 25000, 0, -20000},        // b's top is higher: the sum swaps
      {30000, 30000, -7, -7},          // equal shapes
      {500, 300, 0, -400},             // b reaches only 100 limbs into a
      {500, 300, 0, -300},             // b lies wholly below a
  };
  enum Place { Third, IntoA, IntoB };
  std::vector<double> area;
  int round = 0;
  for (const Lend& lend : Lends) {
    const DiskWorkArea work = LendArea(lend, area);
    for (const Case& c : cases)
      for (bool subtract : {false, true})
        for (Place place : {Third, IntoA, IntoB}) {
          std::string what = std::string(lend.name) + (subtract ? " sub " : " add ") + std::to_string(c.na) +
                             "/" + std::to_string(c.offB) + " place " + std::to_string(place);
          Limbs la = Random(c.na, 100 + round), lb = Random(c.nb, 200 + round);
          round++;
          // In place of the smaller one the result needs its room: a
          // capacity of the larger length plus one.
          int32_t room = std::max(c.na, c.nb) + 2;
          DiskInt a = Make("A", la, c.offA, room), b = Make("B", lb, c.offB, room);
          DiskInt third;
          InitDiskInt(third, "R", room);
          DiskInt& r = place == Third ? third : place == IntoA ? a : b;

          int32_t offset = std::max(c.offA, c.offB);
          mpz_t va, vb, expected, got;
          mpz_inits(va, vb, expected, got, nullptr);
          Scaled(la, c.offA, offset - c.offA, offset, va);
          Scaled(lb, c.offB, offset - c.offB, offset, vb);
          if (subtract) {
            mpz_sub(expected, va, vb);
            // The residue of a's limbs from seenFrom up as the subtraction
            // read them, below b's lowest limb too (the first case's 997
            // limbs), where a is overwritten as well: against a plain scan.
            const int32_t seenFrom = place == IntoB ? c.na / 3 : std::min(400, c.na);
            mpz_t above;
            mpz_init(above);
            LimbsValue(la.data() + seenFrom, size_t(c.na - seenFrom), above);
            const uint64_t want = mpz_fdiv_ui(above, (uint64_t(1) << 61) - 1);
            mpz_clear(above);
            uint64_t seen = 0;
            SubstractDiskInt(a, b, r, work, &seen, seenFrom);
            EXPECT_EQ(seen, want) << what;
          } else {
            mpz_add(expected, va, vb);
            AddDiskInt(a, b, r, work);
          }
          EXPECT_EQ(r._Offset, offset) << what;
          LimbsValue(Read(r), got);
          EXPECT_EQ(mpz_cmp(got, expected), 0) << what;
          ExpectNormalised(r, what.c_str());
          mpz_clears(va, vb, expected, got, nullptr);
        }
  }
}

TEST_F(DiskIntTest, AddAndSubstractEdgeCases) {
  struct Case {
    bool subtract;
    Limbs a;
    int32_t offA;
    Limbs b;
    int32_t offB;
    Limbs out;
    int32_t offset;
  };
  const Case cases[] = {
      {false, {1, 2, 3, 4, 5}, -10, {6, 7}, -7, {10, 12}, -7},  // three lowest of a dropped
      {false, {T}, 0, {1}, 0, {0, 1}, 0},
      {false, {1}, 0, {5}, -1, {1}, 0},
      {true, {0}, 0, {1}, 0, {-1}, 0},
      {true, {5, 1}, 0, {6, 1}, 0, {-1}, 0},
      {true, {5, 2}, 0, {6, 1}, 0, {T}, 0},
      {true, {7}, 0, {1, 1}, -2, {7}, 0},  // subtrahend wholly below: the minuend
      {true, {7}, 0, {1}, 3, {-1}, 3},     // minuend wholly below: minus the subtrahend
  };
  for (const Case& c : cases) {
    DiskInt a = Make("A", c.a, c.offA), b = Make("B", c.b, c.offB), r;
    InitDiskInt(r, "R", 10);
    if (c.subtract)
      SubstractDiskInt(a, b, r);
    else
      AddDiskInt(a, b, r);
    EXPECT_EQ(Read(r), c.out) << c.subtract << " " << c.a[0];
    EXPECT_EQ(r._Offset, c.offset);
  }
}

TEST_F(DiskIntTest, AddTreatsAnEmptyOperandAsAbsent) {
  DiskInt a = Make("A", {4, 5}, -2), empty, r;
  InitDiskInt(empty, "E", 5);
  InitDiskInt(r, "R", 5);
  AddDiskInt(empty, a, r);
  EXPECT_EQ(Read(r), (Limbs{4, 5}));
  EXPECT_EQ(r._Offset, -2);
  AddDiskInt(a, empty, a);
  EXPECT_EQ(Read(a), (Limbs{4, 5}));
}

TEST_F(DiskIntTest, CarryBeyondTheCapacityWarnsAndIsStored) {
  for (bool subtract : {false, true}) {
    DiskInt r;
    InitDiskInt(r, "R", 1);  // capacity 2
    testing::internal::CaptureStdout();
    if (subtract)
      SubstractDiskInt(Make("A", {0, 0}), Make("B", {1}), r);  // [T, T, -1], trimmed to -1
    else
      AddDiskInt(Make("A", {T, T}), Make("B", {1}), r);
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console, subtract ? "Allocation problem in SubstractDiskInt\n" : "Allocation problem in AddBigInt\n");
    EXPECT_EQ(Read(r), subtract ? Limbs({-1}) : Limbs({0, 0, 1}));
  }
}

// Products and quotients by small factors against GMP, over several blocks,
// in place and into a view whose limbs sit above another number's.
TEST_F(DiskIntTest, ShortMulAndDivMatchGmp) {
  DiskFileLimbs = 7777;  // blocks cross file boundaries
  std::vector<double> area;
  int round = 0;
  for (const Lend& lend : Lends) {
    const DiskWorkArea work = LendArea(lend, area);
    for (int32_t m : {1, 3, 7, 1000, 4093, 9007})
      for (bool inPlace : {false, true}) {
        std::string what = std::string(lend.name) + " m=" + std::to_string(m) + (inPlace ? " in place" : "");
        Limbs limbs = Random(16500 + round, 300 + round);
        round++;
        mpz_t v, expected, got;
        mpz_inits(v, expected, got, nullptr);
        LimbsValue(limbs, v);

        DiskInt a = Make("A", limbs, -5), r;
        InitDiskInt(r, "R", int32_t(limbs.size()) + 1);
        DiskInt& out = inPlace ? a : r;
        ShortMulDiskInt(a, m, out, work);
        mpz_mul_si(expected, v, m);
        LimbsValue(Read(out), got);
        EXPECT_EQ(mpz_cmp(got, expected), 0) << what;
        EXPECT_EQ(out._Offset, -5);
        ExpectNormalised(out, what.c_str());

        DiskInt d = Make("D", limbs, -5), q;
        InitDiskInt(q, "Q", int32_t(limbs.size()));
        DiskInt& quotient = inPlace ? d : q;
        quotient._Offset = -5;
        ShortDivDiskInt(d, m, quotient, work);
        mpz_t rem;
        mpz_init(rem);
        mpz_fdiv_qr_ui(expected, rem, v, uint32_t(m));
        // The lowest limb rounds floor(v / m + 0.1): a remainder of at
        // least 0.9 m goes up (near 0.9 m either way).
        double fraction = double(mpz_get_ui(rem)) / m;
        LimbsValue(Read(quotient), got);
        if (fraction > 0.9 + 1e-3) mpz_add_ui(expected, expected, 1);
        if (std::fabs(fraction - 0.9) > 1e-3) {
          EXPECT_EQ(mpz_cmp(got, expected), 0) << what;
        }
        EXPECT_EQ(quotient._Offset, -5);
        ExpectNormalised(quotient, what.c_str());
        mpz_clears(v, expected, got, rem, nullptr);
      }
  }
}

TEST_F(DiskIntTest, ShortDivOfExactMultiplesIsExact) {
  // Limb values whose quotient times the rounded 1/m falls just below an
  // integer are where a plain floor comes out one short.
  for (int32_t m : {3, 7, 10, 49, 999, 9007})
    for (double q0 : {1.0, 333333333333.0, 142857142857.0, 999999999.0}) {
      double limb0 = q0 * m;
      if (limb0 >= B) continue;
      DiskInt x = Make("X", {limb0});
      ShortDivDiskInt(x, m, x);
      EXPECT_EQ(Read(x), (Limbs{q0})) << m << " " << q0;
    }
  DiskInt y = Make("Y", {19});
  ShortDivDiskInt(y, 10, y);
  EXPECT_EQ(Read(y), (Limbs{2}));  // the 0.1 rounding of the lowest limb
  DiskInt z = Make("Z", {0, 5});  // 5 10^12 / 7: the top limb becomes 0
  ShortDivDiskInt(z, 7, z);
  EXPECT_EQ(Read(z), (Limbs{714285714285}));
}

TEST_F(DiskIntTest, OperationsOnAViewLeaveTheLimbsBelowIt) {
  DiskFileLimbs = 1000;  // the view's blocks cross files too
  Limbs limbs = Random(12000, 9);
  DiskInt x = Make("X", limbs, -12000);
  DiskInt view = x;
  MoveDiskIntStart(view, 4500);
  ShortMulDiskInt(view, 7, view);
  AddDiskInt(view, view, view);  // times 14 in all
  mpz_t expected, got;
  mpz_inits(expected, got, nullptr);
  LimbsValue(Limbs(limbs.begin() + 4500, limbs.end()), expected);
  mpz_mul_ui(expected, expected, 14);
  LimbsValue(Read(view), got);
  EXPECT_EQ(mpz_cmp(got, expected), 0);
  EXPECT_EQ(view._Offset, -7500);
  Limbs below(4500);
  ReadDiskInt(x, below.data(), 4500, 0);
  EXPECT_EQ(below, Limbs(limbs.begin(), limbs.begin() + 4500));
  mpz_clears(expected, got, nullptr);
}

}  // namespace
