#include "fft/fft_convolution.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "runtime/runtime.h"
#include "fft/fft.h"
#include "fft/fft_dispatch.h"

// The engine of this file's products: its tables and its one workspace.
FFTState Engine;

namespace {

// An mpz that frees itself.
struct Mpz {
  mpz_t v;
  Mpz() { mpz_init(v); }
  ~Mpz() { mpz_clear(v); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
};

// The exact value of sum c[i] base^i for integer-valued doubles of any sign
// and size below 2^53 (normalised or not), by halves, so that a million
// limbs convert in a fraction of a second.
void ValueOf(mpz_t out, const double* c, int64_t n, int digitsPerCoefficient,
             std::map<int64_t, Mpz>& powers) {
  if (n <= 16) {
    mpz_set_ui(out, 0);
    Mpz base;
    mpz_ui_pow_ui(base.v, 10, digitsPerCoefficient);
    for (int64_t i = n; i-- > 0;) {
      mpz_mul(out, out, base.v);
      int64_t v = int64_t(c[i]);
      if (v >= 0) mpz_add_ui(out, out, uint64_t(v));
      else mpz_sub_ui(out, out, uint64_t(-v));
    }
    return;
  }
  int64_t half = n / 2;
  Mpz high;
  ValueOf(out, c, half, digitsPerCoefficient, powers);
  ValueOf(high.v, c + half, n - half, digitsPerCoefficient, powers);
  auto it = powers.find(half);
  if (it == powers.end()) {
    it = powers.try_emplace(half).first;
    mpz_ui_pow_ui(it->second.v, 10, uint64_t(digitsPerCoefficient) * uint64_t(half));
  }
  mpz_addmul(out, high.v, it->second.v);
}

void ValueOf(mpz_t out, const std::vector<double>& c, int digitsPerCoefficient) {
  std::map<int64_t, Mpz> powers;
  ValueOf(out, c.data(), int64_t(c.size()), digitsPerCoefficient, powers);
}

// A plain carry pass to limbs in [0, 10^12) (for a non-negative value; a
// negative one keeps a negative top limb). Returns false if a limb is not an
// integer.
bool Normalise(std::vector<double>& r) {
  int64_t carry = 0;
  for (double& limb : r) {
    if (limb != std::floor(limb)) return false;
    int64_t v = int64_t(limb) + carry;
    carry = v >= 0 ? v / 1000000000000LL : -((-v + 999999999999LL) / 1000000000000LL);
    limb = double(v - carry * 1000000000000LL);
  }
  if (carry != 0) r.back() += 1e12 * double(carry);
  return true;
}

std::vector<double> RandomLimbs(int64_t n, std::mt19937_64& rng) {
  std::uniform_int_distribution<int64_t> limb(0, 999999999999LL);
  std::vector<double> d(n);
  for (double& v : d) v = double(limb(rng));
  return d;
}

TEST(SplitLimbs, BalancedPiecesOfSingleAndLeadingLimbs) {
  struct Case { std::vector<double> limbs, pieces; };
  const std::vector<Case> cases = {
      {{999999999999.0}, {-1, 0, 10000}},
      {{999999999999.0, 5.0}, {-1, 0, 0, 6, 0, 0}},
      {{123456789012.0}, {9012, 5678, 1234}},
      {{500099989999.0, 0.0}, {9999, 9998, 5000, 0, 0, 0}},
      {{500050005000.0, 500150005000.0}, {5000, 5000, 5000, 5000, -5000, 5002}},
      {{600000000000.0, 0.0}, {0, 0, -4000, 1, 0, 0}},
      {{0.0, -1.0}, {0, 0, 0, -1, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<double> out(3 * c.limbs.size(), 99.0);
    SplitLimbs(c.limbs.data(), int32_t(c.limbs.size()), out.data());
    EXPECT_EQ(out, c.pieces) << c.limbs[0];
  }
}

// Random limbs, the extremes among them: the pieces rebuild the number
// exactly, are within 10^4 + 1, and the highest piece of every limb but the
// top one lies in (-5000, 5000].
TEST(SplitLimbs, ExactReconstructionAndBalance) {
  std::mt19937_64 rng(11);
  for (int64_t n : {1, 2, 7, 1000}) {
    std::vector<double> d = RandomLimbs(n, rng);
    for (int64_t k = 0; k < n; k += 5) d[k] = (k % 2) ? 999999999999.0 : 500000000000.0;
    if (n > 3) d[1] = 0, d[2] = 499999999999.0;
    std::vector<double> out(3 * n);
    SplitLimbs(d.data(), int32_t(n), out.data());
    Mpz a, b;
    ValueOf(a.v, d, 12);
    ValueOf(b.v, out, 4);
    EXPECT_EQ(mpz_cmp(a.v, b.v), 0) << n;
    for (int64_t t = 0; t < 3 * n; t++) {
      EXPECT_LE(std::fabs(out[t]), 10001.0) << t;
      if (t % 3 == 2 && t != 3 * n - 1) {
        EXPECT_GT(out[t], -5000.0) << t;
        EXPECT_LE(out[t], 5000.0) << t;
      }
    }
  }
}

// The receiver: rounding, the phase inside the limb and the part carried
// into the next limb; the deposited value equals the rounded output times
// 10^(4t) in every case.
TEST(DepositPiece, PhasesAndCarries) {
  struct Case { double x; int32_t t; std::vector<double> limbs; };
  const std::vector<Case> cases = {
      {41.4, 0, {41, 0}},
      {41.6, 3, {0, 42, 0}},
      {-41.6, 3, {0, -42, 0}},
      {123456789.4, 1, {23456789e4, 1}},
      {-7.6, 2, {9992e8, -1}},
      {12345.0, 5, {0, 2345e8, 1}},
      {1e14 + 0.3, 4, {0, 0, 1e6}},
  };
  for (const Case& c : cases) {
    std::vector<double> r(c.limbs.size(), 0.0);
    DepositPiece(r.data(), c.x, c.t);
    EXPECT_EQ(r, c.limbs) << c.x << " at " << c.t;
  }
}

TEST(DepositPiece, LimbValueIsTheRoundedPieceWeighted) {
  std::mt19937_64 rng(12);
  std::uniform_real_distribution<double> u(-3e13, 3e13);
  for (int i = 0; i < 300; i++) {
    double x = u(rng);
    int32_t t = int32_t(rng() % 30);
    std::vector<double> r(12, 0.0);
    DepositPiece(r.data(), x, t);
    Mpz got, want, power;
    ValueOf(got.v, r, 12);
    mpz_set_d(want.v, std::floor(x + 0.5));
    mpz_ui_pow_ui(power.v, 10, 4 * uint64_t(t));
    mpz_mul(want.v, want.v, power.v);
    EXPECT_EQ(mpz_cmp(got.v, want.v), 0) << x << " at " << t;
  }
}

// Runs a test body with the column transforms split from the given number
// of rows on (long column transforms are split between the column and row
// passes; a low threshold reaches that at small lengths).
struct SplitColumnsFrom {
  int32_t saved = Engine.Tables.SplitRows;
  explicit SplitColumnsFrom(int32_t rows) { Engine.Tables.SplitRows = rows; }
  ~SplitColumnsFrom() { Engine.Tables.SplitRows = saved; }
};
const int32_t kSplitSettings[] = {FFTTables().SplitRows, 16};

// The inverse of a forward transform gives back the pieces (and zeros from L
// on); deposited through a window, the limbs hold exactly the sum of the
// pieces inside it, and no limb beyond the window's reach is touched.
TEST(InverseFFT, PieceWindowDropsOutsideIndices) {
  InitFFT(Engine, 4096);
  std::mt19937_64 rng(13);
  std::uniform_int_distribution<int> piece(-5000, 5000);
  struct Case { int32_t L, lower, upper; };
  for (int32_t split : kSplitSettings)
  for (Case c : {Case{256, 3, 9}, Case{256, 0, 512}, Case{1024, 37, 1000}, Case{1024, 100, 101},
                 Case{4096, 17, 4096 + 300}, Case{4096, 0, 24}, Case{4096, 4000, 8192}}) {
    SplitColumnsFrom setting(split);
    int32_t R, C;
    FFTShape(c.L, R, C);
    std::vector<double> x(2 * size_t(c.L) + C, 0.0);
    for (int32_t t = 0; t < c.L; t++) x[t] = piece(rng);
    std::vector<double> pieces(x.begin(), x.begin() + c.L);
    pieces.resize(2 * size_t(c.L), 0.0);
    ForwardFFT(Engine.Work, x.data(), c.L);
    const double sentinel = 0.25;
    std::vector<double> r(2 * size_t(c.L) / 3 + 4, sentinel);
    const int64_t first = c.lower / 3, last = (c.upper - 1) / 3 + 1;  // limbs the window reaches
    for (int64_t i = first; i <= last; i++) r[i] = 0.0;
    InverseFFT(Engine.Work, x.data(), c.L, r.data(), PieceWindow{c.lower, c.upper});
    for (int64_t i = 0; i < int64_t(r.size()); i++) {
      if (i < first || i > last) {
        EXPECT_EQ(r[i], sentinel) << "limb " << i << " L=" << c.L;
      }
    }
    std::vector<double> reached(r.begin() + first, r.begin() + last + 1);
    std::vector<double> inside(pieces.begin() + c.lower, pieces.begin() + c.upper);
    Mpz got, want, shift;
    ValueOf(got.v, reached, 12);
    ValueOf(want.v, inside, 4);
    // inside starts at piece lower, reached at piece 3 first.
    mpz_ui_pow_ui(shift.v, 10, 4 * uint64_t(c.lower - 3 * first));
    mpz_mul(want.v, want.v, shift.v);
    EXPECT_EQ(mpz_cmp(got.v, want.v), 0) << "L=" << c.L << " window " << c.lower << ".." << c.upper << " split from " << split;
  }
}

// Whole products through ForwardPieces, SpectrumProduct and InversePieces,
// normalised by a plain carry pass and compared with GMP; from one limb to
// L/3 limbs, with transforms from 256 to 2^20 and lengths below the state's N.
TEST(LimbProduct, MatchesGMP) {
  InitFFT(Engine, 1 << 20);
  std::mt19937_64 rng(14);
  enum Fill { Random, Balanced, Nines };
  struct Case { int32_t na, nb, L; Fill fill; };
  const std::vector<Case> cases = {
      {1, 1, 256, Random},          {2, 2, 256, Random},          {1, 85, 256, Random},
      {85, 85, 256, Nines},         {341, 341, 1024, Random},     {1, 341, 1024, Random},
      {300, 17, 1024, Random},      {5461, 5461, 1 << 14, Random}, {7, 5461, 1 << 14, Random},
      {21845, 21845, 1 << 16, Balanced}, {43690, 43690, 1 << 17, Random},
      {349525, 349525, 1 << 20, Random},
  };
  for (int32_t split : kSplitSettings)
  for (const Case& c : cases) {
    // The split at small lengths is covered up to 2^17.
    if (split != kSplitSettings[0] && c.L > (1 << 17)) continue;
    SplitColumnsFrom setting(split);
    std::vector<double> a = RandomLimbs(c.na, rng), b = RandomLimbs(c.nb, rng);
    if (c.fill == Nines) std::fill(a.begin(), a.end(), 999999999999.0), std::fill(b.begin(), b.end(), 999999999999.0);
    // Pieces 9999, 9998, 5000 in every limb, the largest that balanced
    // pieces can be: the largest convolution outputs.
    if (c.fill == Balanced) std::fill(a.begin(), a.end(), 500099989999.0), std::fill(b.begin(), b.end(), 500099989999.0);
    const int32_t m = c.na + c.nb;
    ForwardPieces(Engine.Work, a.data(), c.na, Engine.Work.BufferA, c.L);
    ForwardPieces(Engine.Work, b.data(), c.nb, Engine.Work.BufferB, c.L);
    SpectrumProduct(Engine.Work.BufferA, Engine.Work.BufferB, Engine.Work.BufferB, c.L);
    std::vector<double> r(m + 1, 77.0);
    InversePieces(Engine.Work, r.data(), m, Engine.Work.BufferB, c.L);
    EXPECT_EQ(r[m], 0.0);
    r.resize(m);
    ASSERT_TRUE(Normalise(r)) << c.na << " x " << c.nb;
    bool inRange = true;
    for (double limb : r) inRange = inRange && limb >= 0 && limb < 1e12;
    EXPECT_TRUE(inRange);
    Mpz x, y, got;
    ValueOf(x.v, a, 12);
    ValueOf(y.v, b, 12);
    mpz_mul(x.v, x.v, y.v);
    ValueOf(got.v, r, 12);
    EXPECT_EQ(mpz_cmp(got.v, x.v), 0) << c.na << " x " << c.nb << " L=" << c.L << " split from " << split;
  }
}

TEST(LimbProduct, SquareOfTenToTheTwelve) {
  InitFFT(Engine, 256);
  const double a[2] = {0.0, 1.0};
  ForwardPieces(Engine.Work, a, 2, Engine.Work.BufferA, 256);
  ForwardPieces(Engine.Work, a, 2, Engine.Work.BufferB, 256);
  SpectrumProduct(Engine.Work.BufferA, Engine.Work.BufferB, Engine.Work.BufferB, 256);
  std::vector<double> r(5, 3.0);
  InversePieces(Engine.Work, r.data(), 4, Engine.Work.BufferB, 256);
  r.resize(4);
  ASSERT_TRUE(Normalise(r));
  EXPECT_EQ(r, (std::vector<double>{0, 0, 1, 0}));
}

}  // namespace
