#include "modular/ntt_multiply.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "disk/disk_workspace.h"
#include "fft/fft.h"
#include "runtime/runtime.h"
#include "runtime/threads.h"
#include "disk/disk_file.h"
#include "disk/disk_multiply.h"
#include "modular/crt.h"
#include "modular/modular_arithmetic.h"
#include "modular/modular_test_util.h"
#include "modular/ntt.h"

// The engine of this file's products: FFT tables and workspace, and the disk
// workspace over it.
FFTState Engine;
DiskWorkspace Disk;

namespace {

constexpr int32_t FFTSize = 1 << 12;  // NTT lengths up to 8192

// The value of limbs in [0, 10^12) under a top limb that may be negative;
// the lower limbs go through decimal text, which GMP reads in less than
// quadratic time.
void MpzFromLimbs(mpz_t out, const std::vector<double>& limbs) {
  std::string text = "0";
  char limb[16];
  for (size_t i = limbs.size() - 1; i-- > 0;) {
    std::snprintf(limb, sizeof limb, "%012ld", long(limbs[i]));
    text += limb;
  }
  mpz_t low;
  mpz_init_set_str(low, text.c_str(), 10);
  mpz_ui_pow_ui(out, 10, 12 * (limbs.size() - 1));
  mpz_mul_si(out, out, long(limbs.back()));
  mpz_add(out, out, low);
  mpz_clear(low);
}

// Limbs of z, least significant first, exactly n of them (zero-padded).
std::vector<double> LimbsOf(const mpz_t z, int32_t n) {
  char* text = mpz_get_str(nullptr, 10, z);
  std::string s(text);
  free(text);
  std::vector<double> limbs(n, 0.0);
  for (int32_t i = 0; i < n; i++) {
    int64_t end = int64_t(s.size()) - 12 * int64_t(i);
    if (end <= 0) break;
    int64_t start = std::max<int64_t>(end - 12, 0);
    limbs[i] = std::stod(s.substr(start, end - start));
  }
  return limbs;
}

std::vector<std::string> ResidueFilesLeft() {
  std::vector<std::string> names;
  const std::regex pattern("[AB][0-9]{3}");
  for (const auto& entry : std::filesystem::directory_iterator("."))
    if (std::regex_match(entry.path().filename().string(), pattern)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class NTTProduct : public InTempFolder {
 protected:
  static void SetUpTestSuite() {
    InitFFT(Engine, FFTSize);
    NewDiskWorkspace(Engine.Work, Disk);
    InitNTT(2 * FFTSize, 1e6, &Disk);  // 47 primes
  }
  void SetUp() override {
    InTempFolder::SetUp();
    mpz_inits(a_, b_, p_, nullptr);
    Disk.Cached.LastProductByNTT = false;
  }
  void TearDown() override {
    mpz_clears(a_, b_, p_, nullptr);
    InTempFolder::TearDown();
  }
  std::vector<double> Random(int32_t n) {
    std::vector<double> v(n);
    for (auto& x : v) x = double(rng_() % 1000000000000ull);
    v[n - 1] = double(rng_() % 999999999999ull + 1);  // a non-zero top limb
    return v;
  }
  void Make(DiskInt& x, const char* name, const std::vector<double>& limbs, int32_t offset, int32_t alloc = 0) {
    InitDiskInt(x, name, std::max<int32_t>(alloc, int32_t(limbs.size())) - 1);
    WriteDiskInt(limbs.data(), x, int32_t(limbs.size()), 0);
    x._N = int32_t(limbs.size());
    x._Offset = offset;
  }
  std::vector<double> Read(const DiskInt& x) {
    std::vector<double> v(x._N);
    ReadDiskInt(x, v.data(), x._N, 0);
    return v;
  }
  // C must hold the top limbs of a*b with a's and b's offsets; the lowest
  // `unsure` of them may miss carries of coefficients that were not formed.
  void ExpectProduct(const DiskInt& C, const std::vector<double>& a, int32_t offA, const std::vector<double>& b,
                     int32_t offB, int32_t unsure = 0) {
    MpzFromLimbs(a_, a);
    MpzFromLimbs(b_, b);
    mpz_mul(p_, a_, b_);
    const int32_t total = int32_t(a.size() + b.size());
    std::vector<double> exact = LimbsOf(p_, total);
    int32_t top = total;
    while (top > 1 && exact[top - 1] == 0) top--;
    const int32_t kept = std::min(top, C._Alloc);
    ASSERT_EQ(C._N, kept);
    ASSERT_EQ(C._Offset, offA + offB + top - kept);
    std::vector<double> got = Read(C);
    for (int32_t i = unsure; i < kept; i++) ASSERT_EQ(got[i], exact[top - kept + i]) << "limb " << i << " of " << kept;
  }
  std::mt19937_64 rng_{7};
  mpz_t a_, b_, p_;
};

TEST_F(NTTProduct, ExactProductsOfDistinctFactorsAndSquares) {
  struct Case { int32_t na, nb; };
  // From products that halve the length below 512 up to ones on the longest
  // transform; none of them prints a word.
  for (Case c : {Case{3, 2}, Case{10, 10}, Case{100, 100}, Case{1000, 3}, Case{2000, 3000}, Case{12000, 9000},
                 Case{700, 700}}) {
    SCOPED_TRACE(testing::Message() << c.na << " x " << c.nb);
    std::vector<double> a = Random(c.na), b = Random(c.nb);
    DiskInt A, B, C;
    Make(A, "fa", a, -3);
    Make(B, "fb", b, 5);
    InitDiskInt(C, "fc", c.na + c.nb);
    testing::internal::CaptureStdout();
    MulDiskIntByNTT(Disk, A, B, C);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "");
    ExpectProduct(C, a, -3, b, 5);
    EXPECT_EQ(Read(A), a);  // the factors are left as they were
    EXPECT_EQ(Read(B), b);
    EXPECT_TRUE(Disk.Cached.LastProductByNTT);
    EXPECT_EQ(ResidueFilesLeft(), std::vector<std::string>{});
    // The square of the same value, through one record and through two.
    DiskInt S, T;
    InitDiskInt(S, "fs", 2 * c.na);
    InitDiskInt(T, "ft", 2 * c.na);
    testing::internal::CaptureStdout();
    MulDiskIntByNTT(Disk, A, A, S);
    DiskInt A2;
    Make(A2, "fa2", a, -3);
    MulDiskIntByNTT(Disk, A, A2, T);
    testing::internal::GetCapturedStdout();
    ExpectProduct(S, a, -3, a, -3);
    EXPECT_EQ(Read(S), Read(T));
    EXPECT_EQ(ResidueFilesLeft(), std::vector<std::string>{});
    for (DiskInt* x : {&A, &B, &C, &S, &T, &A2}) DeleteDiskInt(*x);
  }
}

TEST_F(NTTProduct, TruncatedAndInPlaceResults) {
  struct Case { int32_t na, nb, alloc; bool inA, inB; };
  for (Case c : {Case{5000, 4000, 3000, false, false}, Case{5000, 4000, 8990, false, false},
                 Case{5000, 5000, 100, false, false}, Case{3000, 2000, 5000, true, false},
                 Case{3000, 2000, 5000, false, true}, Case{6000, 6000, 4000, true, false}}) {
    SCOPED_TRACE(testing::Message() << c.na << " x " << c.nb << " into " << c.alloc << (c.inA ? " as A" : "")
                                    << (c.inB ? " as B" : ""));
    std::vector<double> a = Random(c.na), b = Random(c.nb);
    DiskInt A, B, C;
    Make(A, "fa", a, 0, c.inA ? c.alloc : 0);
    Make(B, "fb", b, 0, c.inB ? c.alloc : 0);
    InitDiskInt(C, "fc", c.alloc - 1);
    DiskInt& R = c.inA ? A : c.inB ? B : C;
    MulDiskIntByNTT(Disk, A, B, R);
    // Dropped coefficients reach about two elements into the kept limbs.
    const bool truncated = c.na + c.nb > c.alloc;
    ExpectProduct(R, a, 0, b, 0, truncated ? 12 : 0);
    EXPECT_EQ(ResidueFilesLeft(), std::vector<std::string>{});
    for (DiskInt* x : {&A, &B, &C}) DeleteDiskInt(*x);
  }
}

// Factors with a negative top limb (the T of a series range may be negative).
TEST_F(NTTProduct, SignedFactors) {
  struct Case { int32_t na, nb, alloc; double topA, topB; bool square; };
  for (Case c : {Case{3000, 2000, 5000, -1, 0, false}, Case{3000, 2000, 5000, 0, -1, false},
                 Case{3000, 2000, 5000, -1, -1, false}, Case{2500, 2500, 5000, -1, 0, true},
                 Case{4000, 3000, 2500, -1, 0, false}, Case{4000, 3000, 2500, -7, -1, false},
                 Case{1, 400, 401, -3, 0, false}}) {
    SCOPED_TRACE(testing::Message() << c.na << " x " << c.nb << " into " << c.alloc << ", tops " << c.topA << ", "
                                    << c.topB << (c.square ? ", square" : ""));
    std::vector<double> a = Random(c.na), b = Random(c.nb);
    if (c.topA != 0) a.back() = c.topA;
    if (c.topB != 0) b.back() = c.topB;
    if (c.square) b = a;
    DiskInt A, B, C;
    Make(A, "fa", a, 0);
    Make(B, "fb", b, 0);
    InitDiskInt(C, "fc", c.alloc - 1);
    MulDiskIntByNTT(Disk, A, c.square ? A : B, C);
    std::vector<double> got = Read(C);
    for (int32_t i = 0; i + 1 < C._N; i++) ASSERT_TRUE(got[i] >= 0 && got[i] < 1e12) << "limb " << i;
    const bool negative = !c.square && (c.topA < 0) != (c.topB < 0);
    EXPECT_EQ(got.back() < 0, negative);
    // |C 10^(12 shift) - a b| below 10^(12 (shift + unsure)).
    const int32_t shift = C._Offset;
    const int32_t unsure = c.na + c.nb > c.alloc ? 12 : 0;
    mpz_t exact, value, diff, bound;
    mpz_inits(exact, value, diff, bound, nullptr);
    MpzFromLimbs(a_, a);
    MpzFromLimbs(b_, b);
    mpz_mul(exact, a_, b_);
    MpzFromLimbs(value, got);
    mpz_ui_pow_ui(p_, 10, 12 * shift);
    mpz_mul(value, value, p_);
    mpz_sub(diff, value, exact);
    if (unsure == 0) {
      EXPECT_EQ(mpz_sgn(diff), 0);
    } else {
      mpz_ui_pow_ui(bound, 10, 12 * (shift + unsure));
      EXPECT_LT(mpz_cmpabs(diff, bound), 0);
    }
    mpz_clears(exact, value, diff, bound, nullptr);
    for (DiskInt* x : {&A, &B, &C}) DeleteDiskInt(*x);
  }
}

// Wherever the cut falls, a truncated product is the exact top part of the
// full one or one unit below it. A coefficient that is not formed reaches
// about g digits above the start of the next one: left out when the cut lies
// just above a multiple of g limbs, it would change the lowest kept limbs.
TEST_F(NTTProduct, TruncationLosesAtMostOneUnitOfTheLowestKeptLimb) {
  struct Case { int32_t na, nb; double topA; };
  for (Case c : {Case{5000, 4000, 0}, Case{9000, 8000, 0}, Case{9000, 8000, -1}}) {
    int32_t nntt, g;
    ChooseCRTShape(*Disk.NTT->Tables, c.na + c.nb, nntt, g);
    // Below the lowest kept limb: a whole number of groups of 12 elements
    // (g limbs), one limb more, the limbs of one element, and all but one limb.
    for (int32_t excess : {2 * g, 2 * g + 1, 2 * g + (g + 11) / 12, 3 * g - 1, g}) {
      SCOPED_TRACE(testing::Message() << c.na << " x " << c.nb << ", g " << g << ", excess " << excess
                                      << (c.topA < 0 ? ", negative" : ""));
      std::vector<double> a = Random(c.na), b = Random(c.nb);
      if (c.topA != 0) a.back() = c.topA;
      DiskInt A, B, C;
      Make(A, "fa", a, 0);
      Make(B, "fb", b, 0);
      InitDiskInt(C, "fc", c.na + c.nb - excess);
      C._Alloc = c.na + c.nb - excess;
      MulDiskIntByNTT(Disk, A, B, C);
      ASSERT_EQ(C._Offset, excess);
      // |a b - C 10^(12 excess)| below 2 units of the lowest kept limb.
      mpz_t value, unit;
      mpz_inits(value, unit, nullptr);
      MpzFromLimbs(a_, a);
      MpzFromLimbs(b_, b);
      mpz_mul(p_, a_, b_);
      MpzFromLimbs(value, Read(C));
      mpz_ui_pow_ui(unit, 10, 12 * uint64_t(excess));
      mpz_mul(value, value, unit);
      mpz_sub(p_, p_, value);
      mpz_mul_ui(unit, unit, 2);
      EXPECT_LT(mpz_cmpabs(p_, unit), 0);
      mpz_clears(value, unit, nullptr);
      for (DiskInt* x : {&A, &B, &C}) DeleteDiskInt(*x);
    }
  }
}

TEST_F(NTTProduct, ShortWorkBufferSendsTheSecondFactorThroughFiles) {
  // Too short for one group of elements of the many primes of a long product.
  const int32_t saved = Disk.WorkBufferSize;
  Disk.WorkBufferSize = 200;
  std::vector<double> a = Random(12000), b = Random(11000);
  DiskInt A, B, C;
  Make(A, "fa", a, 0);
  Make(B, "fb", b, 0);
  InitDiskInt(C, "fc", 23000);
  MulDiskIntByNTT(Disk, A, B, C, 0, 1);
  Disk.WorkBufferSize = saved;
  ExpectProduct(C, a, 0, b, 0);
  EXPECT_FALSE(folder_.Exists("fb-00"));
  EXPECT_EQ(ResidueFilesLeft(), std::vector<std::string>{});
}

TEST_F(NTTProduct, ShortTransformsOfManyPrimesTakeAScratchOfTheirOwn) {
  // The advanced disk mode on 1 k: transforms of 2048 elements. A product of
  // 120000 limbs needs some 700 digits per element and 90 primes: more than
  // the 2048 doubles of a work buffer hold for one group of elements, which
  // ended such runs in "PROBLEM, BUFFER is too small in CRTDiskModulos".
  // The suite's NTT workspace, and the tables it holds, are set aside for
  // the tests after this one.
  const std::shared_ptr<NTTWorkspace> suiteWork = std::move(Disk.NTT);
  InitNTT(2048, 1.5e6, &Disk);
  std::vector<double> a = Random(60000), b = Random(60000);
  DiskInt A, B, C;
  Make(A, "fa", a, 0);
  Make(B, "fb", b, 0);
  InitDiskInt(C, "fc", 120000);
  testing::internal::CaptureStdout();
  MulDiskIntByNTT(Disk, A, B, C);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  Disk.NTT = suiteWork;
  ExpectProduct(C, a, 0, b, 0);
  EXPECT_EQ(ResidueFilesLeft(), std::vector<std::string>{});
  for (DiskInt* x : {&A, &B, &C}) DeleteDiskInt(*x);
}

// The transforms' column and row blocks (reached at these lengths), the
// point-wise products, the residue conversions and the CRT blocks run on
// several threads: every thread count gives the same limbs, GMP's. Factors
// with long runs of 0 and of the largest limb; a distinct product on the
// longest transform, a square, a truncated product of a negative factor
// (whose truncation TruncationLosesAtMostOneUnitOfTheLowestKeptLimb checks)
// and a product of some thirty primes, whose elements of many digits make
// the conversion's and the CRT's blocks their shortest.
TEST_F(NTTProduct, SameLimbsForEveryThreadCount) {
  const int32_t before = ThreadCount();
  auto operand = [&](int32_t n) {
    std::vector<double> v = Random(n);
    for (int32_t i = 0; i + 1 < n; i++) {
      const int32_t run = (i / 211) % 5;
      if (run == 1) v[i] = 0;
      if (run == 3) v[i] = 999999999999.0;
    }
    return v;
  };
  const std::vector<double> a = operand(12000), b = operand(9000), s = operand(7000);
  std::vector<double> negative = operand(5000);
  negative.back() = -negative.back();
  const std::vector<double> c = operand(6000);
  const std::vector<double> wide = operand(80000), wider = operand(60000);
  std::vector<std::vector<double>> reference;
  for (int32_t threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    SetThreadCount(threads);
    FFTState engine;
    InitFFT(engine, FFTSize);
    DiskWorkspace disk;
    NewDiskWorkspace(engine.Work, disk);
    InitNTT(2 * FFTSize, 1e6, &disk);
    ASSERT_EQ(disk.NTT->Lanes, threads);
    disk.NTT->ParallelLength = 64;
    std::vector<std::vector<double>> got;
    DiskInt A, B, C;
    Make(A, "fa", a, 0);
    Make(B, "fb", b, 0);
    InitDiskInt(C, "fc", 21000);
    MulDiskIntByNTT(disk, A, B, C);
    ExpectProduct(C, a, 0, b, 0);
    got.push_back(Read(C));
    DiskInt S, Q;
    Make(S, "fs", s, 0);
    InitDiskInt(Q, "fq", 14000);
    MulDiskIntByNTT(disk, S, S, Q);
    ExpectProduct(Q, s, 0, s, 0);
    got.push_back(Read(Q));
    DiskInt N, M, T;
    Make(N, "fn", negative, 0);
    Make(M, "fm", c, 0);
    InitDiskInt(T, "ft", 4000);
    T._Alloc = 4000;  // the top 4000 limbs of 11000
    MulDiskIntByNTT(disk, N, M, T);
    got.push_back(Read(T));
    DiskInt U, V, W;
    Make(U, "fu", wide, 0);
    Make(V, "fv", wider, 0);
    InitDiskInt(W, "fw", 140000);
    MulDiskIntByNTT(disk, U, V, W);
    ASSERT_GT(disk.NTT->NCRT, 25);
    ExpectProduct(W, wide, 0, wider, 0);
    // One thread's truncated products are checked against GMP above; here
    // every thread count must give its limbs.
    if (reference.empty()) reference = got;
    EXPECT_TRUE(got == reference);
    for (DiskInt* x : {&A, &B, &C, &S, &Q, &N, &M, &T, &U, &V, &W}) DeleteDiskInt(*x);
    EXPECT_EQ(ResidueFilesLeft(), std::vector<std::string>{});
  }
  SetThreadCount(before);
}

TEST_F(NTTProduct, DeleteFlagsConsumeTheFactors) {
  std::vector<double> a = Random(3000), b = Random(2500);
  DiskInt A, B, C;
  Make(A, "fa", a, 0);
  Make(B, "fb", b, 0);
  InitDiskInt(C, "fc", 5500);
  MulDiskIntByNTT(Disk, A, B, C, 1, 1);
  ExpectProduct(C, a, 0, b, 0);
  EXPECT_FALSE(folder_.Exists("fa-00"));
  EXPECT_FALSE(folder_.Exists("fb-00"));
  EXPECT_TRUE(folder_.Exists("fc-00"));
  // A square consumes its one factor, and the result may be that record.
  Make(A, "fa", a, 0, 6000);
  MulDiskIntByNTT(Disk, A, A, A, 1, 1);
  ExpectProduct(A, a, 0, a, 0);
  EXPECT_EQ(ResidueFilesLeft(), std::vector<std::string>{});
}

TEST_F(NTTProduct, KeptResiduesServeTheNextProductOfTheSameFactor) {
  std::vector<double> a = Random(4000), b = Random(3000), d = Random(3000), f = Random(300);
  DiskInt A, B, D, F, C1, C2;
  Make(A, "fa", a, 0);
  Make(B, "fb", b, 0);
  Make(D, "fd", d, 0);
  Make(F, "ff", f, 0);
  InitDiskInt(C1, "c1", 7000);
  InitDiskInt(C2, "c2", 7000);
  // A*B keeps A's residues; A*D and then A*F (a shorter product, for which a
  // fresh choice of length and primes would differ) take them from the kept
  // files: A's own files are gone before the second product.
  MulDiskIntByNTT(Disk, A, B, C1, 0, 0, ResidueOptions{true, false});
  ASSERT_FALSE(ResidueFilesLeft().empty());
  EXPECT_EQ(ResidueFilesLeft()[0], "A000");
  ExpectProduct(C1, a, 0, b, 0);
  DeleteDiskInt(A);
  ASSERT_TRUE(Disk.Cached.LastProductByNTT);
  MulDiskIntByNTT(Disk, A, D, C2, 0, 0, ResidueOptions{true, true});
  ExpectProduct(C2, a, 0, d, 0);
  MulDiskIntByNTT(Disk, A, F, C2, 0, 0, ResidueOptions{false, true});
  ExpectProduct(C2, a, 0, f, 0);
  EXPECT_EQ(ResidueFilesLeft(), std::vector<std::string>{});

  // A different first factor, or a product too long for the kept length and
  // primes, is converted afresh even when reuse is asked for, and the kept
  // files go away.
  Make(A, "fa", a, 0);
  MulDiskIntByNTT(Disk, A, B, C1, 0, 0, ResidueOptions{true, false});
  DiskInt E;
  std::vector<double> e = Random(4000);
  Make(E, "fe", e, 0);
  MulDiskIntByNTT(Disk, E, D, C2, 0, 0, ResidueOptions{false, true});
  ExpectProduct(C2, e, 0, d, 0);
  EXPECT_EQ(ResidueFilesLeft(), std::vector<std::string>{});
  MulDiskIntByNTT(Disk, A, F, C2, 0, 0, ResidueOptions{true, false});
  MulDiskIntByNTT(Disk, A, B, C1, 0, 0, ResidueOptions{false, true});
  ExpectProduct(C1, a, 0, b, 0);
  EXPECT_EQ(ResidueFilesLeft(), std::vector<std::string>{});
  // Kept files for a product that does not come are discarded on request.
  MulDiskIntByNTT(Disk, A, B, C1, 0, 0, ResidueOptions{true, false});
  EXPECT_FALSE(ResidueFilesLeft().empty());
  DiscardKeptResidues(Disk);
  EXPECT_EQ(ResidueFilesLeft(), std::vector<std::string>{});
  for (DiskInt* x : {&A, &B, &D, &E, &F, &C1, &C2}) DeleteDiskInt(*x);
}

}  // namespace
