// Newton iterations on disk numbers against MPFR: the inverse square root of
// a small integer, the reciprocal and the quotient, each to the precision
// its capacity asks for, and their in-place progress texts.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bignum/bigint.h"
#include "bignum/bigint_newton.h"
#include "control/engine_setup.h"
#include "runtime/runtime.h"
#include "disk/disk_file.h"
#include "disk/disk_newton.h"
#include "disk/disk_quotient_check.h"
#include "disk/disk_residue.h"
#include "disk/diskint.h"
#include "runtime/threads.h"
#include "support/e2e.h"
#include "support/work_folder.h"
#include "support/fatal.h"

namespace {

constexpr int32_t L = 1024;
constexpr int32_t h = L / 3;

class DiskNewtonTest : public WorkFolderTest {
 protected:
  void SetUp() override {
    WorkFolderTest::SetUp();
    InitDiskModes(engine, L);
  }
  RunEngineRecord engine;
};

std::vector<double> RandomLimbs(int32_t n, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<double> limbs(n);
  for (auto& l : limbs) l = double(random() % 1000000000000ULL);
  if (limbs.back() == 0) limbs.back() = 1;
  return limbs;
}

DiskInt MakeDisk(const char* name, const std::vector<double>& limbs, int32_t alloc, int32_t offset) {
  DiskInt x;
  InitDiskInt(x, name, alloc);
  x._Alloc = alloc;
  x._N = int32_t(limbs.size());
  x._Offset = offset;
  WriteDiskInt(limbs.data(), x, x._N, 0);
  return x;
}

std::vector<double> LimbsOf(const DiskInt& x) {
  std::vector<double> limbs(size_t(x._N));
  ReadDiskInt(x, limbs.data(), x._N, 0);
  return limbs;
}

mpfr_prec_t Bits(int32_t limbs) { return mpfr_prec_t(40 * (limbs + 20)); }

// The value of the limbs times 10^(12 offset), with the given offset.
void ToMpfr(mpfr_t out, const DiskInt& x, int32_t offset) {
  std::vector<double> v(x._N);
  ReadDiskInt(x, v.data(), x._N, 0);
  mpz_t z;
  mpz_init(z);
  for (size_t i = v.size(); i-- > 0;) {
    mpz_mul_ui(z, z, 1000000);
    mpz_mul_ui(z, z, 1000000);
    long long l = (long long)v[i];
    if (l >= 0)
      mpz_add_ui(z, z, (unsigned long)l);
    else
      mpz_sub_ui(z, z, (unsigned long)(-l));
  }
  mpfr_set_z(out, z, MPFR_RNDN);
  mpfr_t scale;
  mpfr_init2(scale, mpfr_get_prec(out));
  mpfr_set_ui(scale, 10, MPFR_RNDN);
  mpfr_pow_si(scale, scale, 12L * offset, MPFR_RNDN);
  mpfr_mul(out, out, scale, MPFR_RNDN);
  mpfr_clear(scale);
  mpz_clear(z);
}

// -log base 10^12 of |a / b - 1|: the number of limbs in which a agrees with b.
double AgreeingLimbs(const mpfr_t a, const mpfr_t b) {
  mpfr_t d;
  mpfr_init2(d, mpfr_get_prec(a));
  mpfr_div(d, a, b, MPFR_RNDN);
  mpfr_sub_ui(d, d, 1, MPFR_RNDN);
  double limbs = 1e9;
  if (!mpfr_zero_p(d)) {
    mpfr_abs(d, d, MPFR_RNDN);
    mpfr_log10(d, d, MPFR_RNDN);
    limbs = -mpfr_get_d(d, MPFR_RNDN) / 12;
  }
  mpfr_clear(d);
  return limbs;
}

TEST_F(DiskNewtonTest, InverseSquareRootOfSmallIntegersHasItsCapacity) {
  struct Case {
    int32_t x, alloc;
  };
  // 7: the loop does not run; 1000: the restart from 128 limbs; 10005 = 87 x 115
  // and 1003 = 17 x 59 take two short multiplications.
  const Case cases[] = {{2, 7}, {2, 100}, {10005, 1000}, {8, 700}, {1003, 300}, {2, 1500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x=" << c.x << " alloc=" << c.alloc);
    DiskInt y, t;
    InitDiskInt(y, "y", c.alloc);
    y._Alloc = c.alloc;
    InitDiskInt(t, "t", 2 * c.alloc);
    testing::internal::CaptureStdout();
    ShortSqrtInvDiskInt(engine.Disk, c.x, y, t);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console.rfind("SquareRoot :  0%", 0), 0u);
    EXPECT_TRUE(console.size() >= 10 && console.compare(console.size() - 10, 10, "\b\b\b  Done\n") == 0);
    EXPECT_EQ(y._Offset, -y._N);
    if (c.alloc <= 7) {
      EXPECT_EQ(y._N, 2);
    }
    EXPECT_GE(y._N, c.alloc - 5);
    mpfr_t got, want;
    mpfr_inits2(Bits(c.alloc), got, want, nullptr);
    ToMpfr(got, y, y._Offset);
    mpfr_set_ui(want, c.x, MPFR_RNDN);
    mpfr_rec_sqrt(want, want, MPFR_RNDN);
    EXPECT_GE(AgreeingLimbs(got, want), c.alloc <= 7 ? 1.2 : c.alloc - 6);
    mpfr_clears(got, want, nullptr);
  }
}

// The check of an inverse square root on disk: c y^2 reads as 1 down to the
// last limbs of a right root; a root one unit off at any limb above the
// slack, either way (c y^2 just above 1 or just below), breaks as many limbs
// as the check of the same root in memory finds.
TEST_F(DiskNewtonTest, InverseSquareRootCheckFindsAWrongLimb) {
  for (int32_t K : {10005, 8}) {
    SCOPED_TRACE(testing::Message() << "K=" << K);
    const int32_t alloc = 1200;
    DiskInt y, t;
    InitDiskInt(y, "y", alloc);
    y._Alloc = alloc;
    InitDiskInt(t, "t", 2 * alloc);
    testing::internal::CaptureStdout();
    ShortSqrtInvDiskInt(engine.Disk, K, y, t);
    testing::internal::GetCapturedStdout();
    BigInt memory, scratch;
    NewBigInt(memory, y._N);
    NewBigInt(scratch, 3 * y._N + 8);
    auto inMemory = [&] {
      ReadDiskInt(y, memory._Digits, y._N, 0);
      memory._N = y._N;
      memory._Offset = y._Offset;
      return InvSqrtCheckLimbs(*engine.Disk.FFT, K, memory, scratch);
    };
    EXPECT_LE(InvSqrtCheckLimbsOnDisk(engine.Disk, K, y, t), InvSqrtCheckSlack);
    for (int32_t k : {InvSqrtCheckSlack, y._N / 2, y._N - 1}) {
      for (double step : {-1.0, 1.0}) {
        double limb;
        ReadDiskInt(y, &limb, 1, k);
        const double wrong = limb + step < 0 || limb + step > BigIntTopLimb ? limb - step : limb + step;
        WriteDiskInt(&wrong, y, 1, k);
        const int32_t found = InvSqrtCheckLimbsOnDisk(engine.Disk, K, y, t);
        EXPECT_GT(found, InvSqrtCheckSlack) << "limb " << k << " step " << step;
        EXPECT_EQ(found, inMemory()) << "limb " << k << " step " << step;
        WriteDiskInt(&limb, y, 1, k);
      }
    }
    std::free(memory._Block);
    std::free(scratch._Block);
  }
}

void ChangeLimb(DiskInt& x, int32_t at) {
  double limb;
  ReadDiskInt(x, &limb, 1, at);
  limb = limb == 0.0 ? 1.0 : limb - 1.0;
  WriteDiskInt(&limb, x, 1, at);
}
int32_t SquareLimb = 0;
void SpoilSquare(DiskInt& square) { ChangeLimb(square, std::min(SquareLimb, square._N - 1)); }
// Spoils the first limbs of the checked disk product counted down to.
int32_t ProductFaults = 0;
void SpoilOneProduct(double* limbs, int32_t) {
  if (ProductFaults > 0 && --ProductFaults == 0) limbs[0] += 1.0;
}

// A misread of a factor on disk inside a product, the file itself intact:
// the read numbered Read (from 0; negative: from the end, -1 the last) of
// the number named Name, one limb in the middle of what it read changed.
struct Misread {
  const char* Name = nullptr;
  int32_t Read = 0;
} MisreadAt;
int32_t ReadsSeen = 0;
void MisreadOnce(const DiskInt& x, double* limbs, int32_t n) {
  if (MisreadAt.Name == nullptr || std::strcmp(x._Name, MisreadAt.Name) != 0) return;
  if (ReadsSeen++ != MisreadAt.Read) return;
  double& limb = limbs[n / 2];
  limb = limb == 0.0 ? 1.0 : limb - 1.0;
}
// The reads of the number named `name` that `run` makes, none spoiled, and
// then the read `read` of them (counted as Misread counts it) made wrong.
template <class Run>
void MisreadIn(DiskWorkspace& dw, const char* name, int32_t read, Run run) {
  dw.ReadFault = MisreadOnce;
  if (read < 0) {
    MisreadAt = Misread{name, -1};
    ReadsSeen = 0;
    run();
    read += ReadsSeen;
  }
  MisreadAt = Misread{name, read};
  ReadsSeen = 0;
  run();
  MisreadAt = Misread{};
  dw.ReadFault = nullptr;
}

// The last Newton step proves the root it leaves, on 1, 2, 3 and 8 threads,
// to the same limbs as the iteration without the proof, which the check by
// squaring passes; the step's correction spoiled once is made again, to
// the same root and proof; its square spoiled (which is not made again)
// fails the proof, as does a square spoiled at its top, middle or lowest
// limbs, or a limb of the root changed after the step, fails the proof.
// A misread of y or of e by the last correction is made again.
// Too short an iteration proves nothing (the squaring decides).
TEST_F(DiskNewtonTest, TheLastNewtonStepProvesTheInverseSquareRoot) {
  const int32_t threads = ThreadCount();
  struct Case {
    int32_t x, alloc;
  };
  const Case cases[] = {{10005, 1200}, {8, 700}, {1003, 300}, {2, 1500}, {10005, 1000}, {2, 7}};
  for (const Case& c : cases) {
    const bool proven = c.alloc > 7;
    DiskInt y, t;
    InitDiskInt(y, "y", c.alloc);
    InitDiskInt(t, "t", 2 * c.alloc);
    y._Alloc = c.alloc;
    testing::internal::CaptureStdout();
    ShortSqrtInvDiskInt(engine.Disk, c.x, y, t);
    const std::vector<double> plain = LimbsOf(y);
    for (int32_t threadCount : {1, 2, 3, 8}) {
      SetThreadCount(threadCount);
      for (int32_t spoiled : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "x=" << c.x << " alloc=" << c.alloc << ", " << threadCount
                                        << " threads, product " << spoiled << " spoiled");
        ProductFaults = spoiled;
        engine.Disk.ProductFault = SpoilOneProduct;
        DiskInvSqrtProof proof;
        ShortSqrtInvDiskInt(engine.Disk, c.x, y, t, &proof);
        engine.Disk.ProductFault = nullptr;
        if (spoiled == 1) {
          EXPECT_FALSE(proof.Held);
          continue;
        }
        EXPECT_EQ(LimbsOf(y), plain);
        EXPECT_EQ(proof.Held, proven);
        if (!proven) continue;
        EXPECT_EQ(ProductFaults, 0);
        EXPECT_EQ(proof.N, y._N);
        EXPECT_EQ(proof.Offset, y._Offset);
        EXPECT_EQ(proof.Residue, ResidueOfDiskInt(y));
        EXPECT_LE(InvSqrtCheckLimbsOnDisk(engine.Disk, c.x, y, t), InvSqrtCheckSlack);
      }
      if (!proven) continue;
      // The last correction's reads of y and of e are tied to the residues
      // the step read them with: a misread of either (its last read, in the
      // last pass) makes the product again, to the same root and proof.
      for (const char* factor : {"y", "t"}) {
        SCOPED_TRACE(testing::Message() << "x=" << c.x << " alloc=" << c.alloc << ", " << threadCount
                                        << " threads, " << factor << " misread");
        DiskInvSqrtProof proof;
        testing::internal::GetCapturedStdout();  // the outer capture, taken up again below
        testing::internal::CaptureStdout();
        MisreadIn(engine.Disk, factor, -1, [&] { ShortSqrtInvDiskInt(engine.Disk, c.x, y, t, &proof); });
        const std::string out = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        EXPECT_NE(out.find("WARNING, the last correction of the inverse square root"), std::string::npos);
        EXPECT_TRUE(proof.Held);
        EXPECT_EQ(LimbsOf(y), plain);
        EXPECT_EQ(proof.Residue, ResidueOfDiskInt(y));
      }
    }
    SetThreadCount(threads);
    if (c.alloc > 7) {
      for (int32_t at : {1 << 30, c.alloc / 2, 0}) {
        SCOPED_TRACE(testing::Message() << "x=" << c.x << " alloc=" << c.alloc << ", limb " << at);
        DiskInvSqrtProof proof;
        SquareLimb = at;
        proof.SquareFault = SpoilSquare;
        ShortSqrtInvDiskInt(engine.Disk, c.x, y, t, &proof);
        EXPECT_FALSE(proof.Held);
        proof.SquareFault = nullptr;
        ShortSqrtInvDiskInt(engine.Disk, c.x, y, t, &proof);
        ChangeLimb(y, std::min(at, y._N - 1));
        EXPECT_TRUE(proof.Held);
        EXPECT_NE(ResidueOfDiskInt(y), proof.Residue);
      }
    }
    testing::internal::GetCapturedStdout();
  }
  SetThreadCount(threads);
}

TEST_F(DiskNewtonTest, InverseSquareRootRefusesAPrimeAboveOneThousand) {
  DiskInt y, t;
  InitDiskInt(y, "y", 50);
  InitDiskInt(t, "t", 100);
  EXPECT_FATAL(ShortSqrtInvDiskInt(engine.Disk, 1009, y, t), "Error in ShortSqrtInvBigInt, K is too large");
}

TEST_F(DiskNewtonTest, ReciprocalOfADiskInteger) {
  struct Case {
    int32_t xN, alloc;
  };
  // 1000: the restart from 253 limbs; a divisor shorter than the reciprocal.
  const Case cases[] = {{2000, 1000}, {50, 600}, {3, 40}, {900, 520}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "xN=" << c.xN << " alloc=" << c.alloc);
    DiskInt x = MakeDisk("x", RandomLimbs(c.xN, c.xN), c.xN, -7);
    DiskInt y, t;
    InitDiskInt(y, "y", c.alloc);
    y._Alloc = c.alloc;
    InitDiskInt(t, "t", 2 * c.alloc);
    testing::internal::CaptureStdout();
    InvDiskInt(engine.Disk, x, y, t);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console.rfind("Inverse :  0%", 0), 0u);
    EXPECT_EQ(x._Offset, -7);
    EXPECT_EQ(y._Offset, 1 - y._N - x._N);
    mpfr_t got, want;
    mpfr_inits2(Bits(c.alloc + c.xN), got, want, nullptr);
    ToMpfr(got, y, y._Offset);
    ToMpfr(want, x, 0);
    mpfr_ui_div(want, 1, want, MPFR_RNDN);
    EXPECT_GE(AgreeingLimbs(got, want), c.alloc - 7);
    mpfr_clears(got, want, nullptr);
  }
}

TEST_F(DiskNewtonTest, QuotientOfTwoDiskNumbers) {
  struct Case {
    int32_t aN, dN, alloc;
  };
  // Divisors longer than one block of h limbs take several error passes; a
  // short divisor is removed in one.
  const Case cases[] = {{1200, 1200, 1201}, {1300, 3 * h + 10, 1400}, {600, 100, 601}, {800, 2 * h, 801}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "aN=" << c.aN << " dN=" << c.dN);
    DiskInt A = MakeDisk("A", RandomLimbs(c.aN, 3 * c.aN), c.alloc, 4);
    DiskInt D = MakeDisk("D", RandomLimbs(c.dN, 5 * c.dN + 1), c.dN + 1, 2);
    DiskInt T;
    InitDiskInt(T, "T", c.alloc + 1);
    mpfr_t got, want, d;
    mpfr_inits2(Bits(c.aN + c.dN), got, want, d, nullptr);
    ToMpfr(want, A, A._Offset);
    ToMpfr(d, D, D._Offset);
    mpfr_div(want, want, d, MPFR_RNDN);
    BigInt Q, I;
    NewBigInt(Q, h);
    NewBigInt(I, h);
    testing::internal::CaptureStdout();
    DivDiskInt(engine.Disk, A, D, T, Q, I);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console.rfind("Division : 0% ", 0), 0u);
    EXPECT_TRUE(console.size() >= 18 && console.compare(console.size() - 18, 18, "\b\b\b100%\b\b\b\b  Done\n") == 0);
    EXPECT_EQ(D._N, 0);
    ToMpfr(got, A, A._Offset);
    // The divisor's capacity bounds the error that the passes can remove.
    EXPECT_GE(AgreeingLimbs(got, want), std::min(c.alloc, c.dN) - 5);
    mpfr_clears(got, want, d, nullptr);
  }
}

// The numbers of one division of n-limb numbers on disk (the dividend at
// offset 4, the divisor at 2): the scratch files, the division's work
// files, the in-memory scratch and the start of the quotient's check.
struct DiskDivision {
  DiskInt A, D, T, work;
  BigInt Q, I;
  DiskQuotientCheck check;
  DiskDivision(const std::vector<double>& dividend, const std::vector<double>& divisor) {
    const int32_t n = int32_t(dividend.size());
    A = MakeDisk("A", dividend, n + 1, 4);
    D = MakeDisk("D", divisor, int32_t(divisor.size()) + 1, 2);
    InitDiskInt(T, "T", n + 2);
    InitDiskInt(work, "W", n + 2);
    NewBigInt(Q, h);
    NewBigInt(I, h);
    StartDiskQuotientCheck(check, A);
  }
  ~DiskDivision() {
    std::free(Q._Block);
    std::free(I._Block);
  }
};

// The check of a quotient on disk: q D gives the dividend back, and a wrong
// limb of q from its third up is found (the lower ones lie within q's error).
// The division works on files of its own and leaves D as it was, or
// consumes D (the check then takes a copy), to the same quotient.
TEST_F(DiskNewtonTest, QuotientCheckFindsAWrongLimbOfTheQuotient) {
  for (int32_t n : {1200, 1400}) {
    SCOPED_TRACE(testing::Message() << "n=" << n);
    const std::vector<double> dividend = RandomLimbs(n, 7 * n), divisor = RandomLimbs(n, 11 * n + 1);
    DiskDivision division(dividend, divisor);
    DiskInt &A = division.A, &D = division.D, &T = division.T, &work = division.work;
    BigInt &Q = division.Q, &I = division.I;
    DiskQuotientCheck& check = division.check;
    DiskInt B = MakeDisk("B", dividend, n + 1, 4), copy = MakeDisk("DC", divisor, n + 1, 2);
    testing::internal::CaptureStdout();
    DivDiskInt(engine.Disk, A, D, T, Q, I, &work);
    EXPECT_EQ(D._N, n);
    EXPECT_EQ(LimbsOf(D), divisor);
    EXPECT_TRUE(FinishDiskQuotientCheck(check, engine.Disk, A, D, T));
    DivDiskInt(engine.Disk, B, copy, T, Q, I);
    EXPECT_EQ(LimbsOf(B), LimbsOf(A));
    EXPECT_EQ(B._Offset, A._Offset);
    for (int32_t at : {3, n / 2, A._N - 1}) {
      double limb;
      ReadDiskInt(A, &limb, 1, at);
      const double wrong = limb == 0.0 ? 1.0 : limb - 1.0;
      WriteDiskInt(&wrong, A, 1, at);
      EXPECT_FALSE(FinishDiskQuotientCheck(check, engine.Disk, A, D, T)) << "limb " << at;
      WriteDiskInt(&limb, A, 1, at);
    }
    testing::internal::GetCapturedStdout();
  }
}

// The division proves its own quotient: its steps made over by residues
// hold and the quotient's limbs give the residue they made, on 1, 2, 3 and
// 8 threads, to the same limbs as the division without the proof (and the
// check by q D agrees). Operands with long runs of 0 and of the largest
// limb. A product spoiled once is made again and the proof still holds; a
// limb of the dividend or of the divisor changed since their residues were
// taken, a limb of e or of A changed on disk between two passes, or a limb
// of q changed after the division (top, middle, lowest block), fails it; so
// does a misread (the file intact) of the dividend or the divisor by the
// first products, of A by the last pass's product or of e by the last
// pass that multiplies it.
std::vector<double> LimbsWithRuns(int32_t n, uint64_t seed) {
  std::vector<double> limbs = RandomLimbs(n, seed);
  std::fill(limbs.begin() + n / 6, limbs.begin() + n / 3, BigIntTopLimb);
  std::fill(limbs.begin() + n / 2, limbs.begin() + 2 * n / 3, 0.0);
  return limbs;
}

struct StepSpoil {
  int32_t Pass = -1;  // after which pass; -1: none, -2: before the division
  bool OfE = false;   // a limb of e (else of A)
  int32_t Limb = 0;
} Spoil;
void SpoilStep(int32_t pass, DiskInt& A, DiskInt& D) {
  if (pass != Spoil.Pass) return;
  DiskInt& x = Spoil.OfE ? D : A;
  ChangeLimb(x, std::min(Spoil.Limb, x._N - 1));
}

TEST_F(DiskNewtonTest, TheDivisionProvesItsQuotient) {
  const int32_t threads = ThreadCount();
  const int32_t n = 1400;
  const std::vector<double> dividend = LimbsWithRuns(n, 13 * n), divisor = LimbsWithRuns(n, 17 * n + 1);
  struct Case {
    const char* what;
    StepSpoil spoil;
    int32_t products;  // the checked product (counted from 1) spoiled once
    int32_t wrongQ;    // a limb of q changed after the division, -1: none
    bool proven;
    Misread misread;   // a read inside a product made wrong, none without a name
  };
  const Case cases[] = {
      {"right", {}, 0, -1, true, {}},
      {"a product spoiled once", {}, 3, -1, true, {}},
      {"a limb of the dividend before the division", {-2, false, n / 2}, 0, -1, false, {}},
      {"a limb of the divisor before the division", {-2, true, 3}, 0, -1, false, {}},
      {"a limb of e after the first pass", {0, true, n / 2}, 0, -1, false, {}},
      {"the top limb of e after the second pass", {1, true, 1 << 30}, 0, -1, false, {}},
      {"a limb of A after the first pass", {0, false, n / 2}, 0, -1, false, {}},
      {"the lowest limb of A after the second pass", {1, false, 0}, 0, -1, false, {}},
      {"the top limb of q", {}, 0, 1 << 30, false, {}},
      {"a middle limb of q", {}, 0, n / 2, false, {}},
      {"a limb of q's lowest block", {}, 0, 2, false, {}},
      // A, D and W are the dividend, the divisor and the files of e.
      {"the dividend misread by its first product", {}, 0, -1, false, {"A", 0}},
      {"the divisor misread by its first product", {}, 0, -1, false, {"D", 0}},
      {"A misread by the last pass", {}, 0, -1, false, {"A", -1}},
      {"e misread by the last pass that multiplies it", {}, 0, -1, false, {"W", -1}},
  };
  std::vector<double> plain;
  for (int32_t t : {1, 2, 3, 8}) {
    SetThreadCount(t);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << t << " threads");
      DiskDivision division(dividend, divisor);
      DiskInt &A = division.A, &D = division.D, &T = division.T, &work = division.work;
      BigInt &Q = division.Q, &I = division.I;
      DiskDivisionProof proof;
      proof.Known = true;
      proof.Dividend = ResidueOfDiskIntLimbs(A, 0, A._N);
      proof.Divisor = ResidueOfDiskIntLimbs(D, 0, D._N);
      if (c.spoil.Pass == -2) ChangeLimb(c.spoil.OfE ? D : A, c.spoil.Limb);
      proof.StepFault = SpoilStep;
      Spoil = c.spoil;
      ProductFaults = c.products;
      engine.Disk.ProductFault = SpoilOneProduct;
      testing::internal::CaptureStdout();
      if (plain.empty()) {
        // The division without the proof, once.
        DiskInt B = MakeDisk("B", dividend, n + 1, 4), copy = MakeDisk("DC", divisor, n + 1, 2);
        DivDiskInt(engine.Disk, B, copy, T, Q, I);
        plain = LimbsOf(B);
      }
      if (c.misread.Name == nullptr) {
        DivDiskInt(engine.Disk, A, D, T, Q, I, &work, &proof);
      } else {
        // The division is made once to count the reads, from the same numbers.
        const std::vector<double> a = LimbsOf(A), d = LimbsOf(D);
        const DiskInt A0 = A, D0 = D, T0 = T, W0 = work;
        MisreadIn(engine.Disk, c.misread.Name, c.misread.Read, [&] {
          A = MakeDisk("A", a, A0._Alloc, A0._Offset);
          D = MakeDisk("D", d, D0._Alloc, D0._Offset);
          T = T0;
          work = W0;
          DivDiskInt(engine.Disk, A, D, T, Q, I, &work, &proof);
        });
      }
      testing::internal::GetCapturedStdout();
      engine.Disk.ProductFault = nullptr;
      Spoil = StepSpoil{};
      EXPECT_EQ(ProductFaults, 0);
      if (c.wrongQ >= 0) ChangeLimb(A, std::min(c.wrongQ, A._N - 1));
      EXPECT_EQ(proof.Held && ResidueOfDiskInt(A) == proof.Quotient, c.proven);
      if (c.proven) {
        EXPECT_EQ(LimbsOf(A), plain);
        EXPECT_TRUE(FinishDiskQuotientCheck(division.check, engine.Disk, A, D, T));
      }
    }
  }
  SetThreadCount(threads);
}

}  // namespace
