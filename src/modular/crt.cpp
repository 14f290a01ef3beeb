/*
 * Rebuilds integers from their residues modulo several primes, with small numbers in base 10^7
 * held as doubles, lowest digit first. InitCRTP fills the workspace with the product M of the
 * primes, its multiples, the cofactors M/p_i and their inverses; CRT then sums multiples of the
 * cofactors and takes off multiples of M until the result lies below M. CRT only reads those
 * tables, so lanes can share them, each with its own scratch and result. The last functions work
 * out how many primes, what transform length and how many digits per element a product needs.
 */
#include "modular/crt.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/runtime.h"
#include "modular/modular_arithmetic.h"
#include "modular/ntt.h"
#include "modular/ntt_workspace.h"

namespace {
constexpr double Base = 1e7;
constexpr double InvBase = 1e-7;  // floor(x * InvBase) is exact for 0 <= x < 2^53

void SetOne(TinyInt& a) {
  a._Digits[0] = 1;
  a._N = 1;
}
}  // namespace

// The number starts as zero, which is one digit 0. The capacity n is not kept, so callers must
// size the array for the carries to come.
void AllocTinyInt(TinyInt& a, int32_t n) {
  AllocDoubles(n, &a._Block, &a._Digits);
  for (int32_t i = 0; i < n; i++) a._Digits[i] = 0;
  a._N = 1;
}

void FreeTinyInt(TinyInt& a) {
  std::free(a._Block);
  a._Block = nullptr;
  a._Digits = nullptr;
  a._N = 0;
}

// Carries run from the lowest digit up: {25000003, 1} becomes {5000003, 3}. Digits must be
// non-negative and, with the carry added, below 2^53 for the floor to be exact.
void NormalizeTinyInt(TinyInt& a) {
  double* d = a._Digits;
  double c = FloorNonNegative(d[0] * InvBase);
  d[0] -= c * Base;
  for (int32_t i = 1; i < a._N; i++) {
    double t = c + d[i];
    c = FloorNonNegative(t * InvBase);
    d[i] = t - c * Base;
  }
  // A carry left after the top digit becomes new digits, so the array needs room beyond _N. The
  // last one written is non-zero, hence no trimming on this path.
  if (c != 0) {
    do {
      double c1 = FloorNonNegative(c * InvBase);
      d[a._N] = c - c1 * Base;
      a._N++;
      c = c1;
    } while (c != 0);
    return;
  }
  while (a._N > 1 && d[a._N - 1] == 0) a._N--;
}

// Needs a >= b, both normalized; a borrow left at the end is fatal. Each digit is read before it
// is written, so c may be a.
void SubstractTinyInt(const TinyInt& a, const TinyInt& b, TinyInt& c) {
  const double* x = a._Digits;
  const double* y = b._Digits;
  double* z = c._Digits;
  double borrow = 0;
  for (int32_t i = 0; i < a._N; i++) {
    double d = x[i] - (i < b._N ? y[i] : 0) + borrow;
    if (d < 0) {
      d += Base;
      borrow = -1;
    } else {
      borrow = 0;
    }
    z[i] = d;
  }
  if (borrow != 0 || b._N > a._N) FatalError("Error in SubstractTinyInt, carry is not zero\n");
  c._N = a._N;
  while (c._N > 1 && z[c._N - 1] == 0) c._N--;
}

// x is split as h * 10^7 + l, so that each partial product stays small: 123456789012 gives h =
// 12345 and l = 6789012. Digit i then collects l * s[i] and h * s[i - 1].
void ShortMulTinyInt(double x, const TinyInt& a, TinyInt& c) {
  int32_t n = a._N;
  double h = FloorNonNegative(x * InvBase);
  double l = x - h * Base;
  const double* s = a._Digits;
  double* d = c._Digits;
  // From the top down, so that c may be a.
  d[n] = h * s[n - 1];
  for (int32_t i = n - 1; i >= 1; i--) d[i] = l * s[i] + h * s[i - 1];
  d[0] = l * s[0];
  c._N = n + 1;
  NormalizeTinyInt(c);
}

// Adds without carrying and leaves c._N alone: the digits up to index n must already hold values,
// and the caller normalizes after the last term.
void AddShortMulTinyInt(double x, const TinyInt& a, TinyInt& c) {
  int32_t n = a._N;
  double h = FloorNonNegative(x * InvBase);
  double l = x - h * Base;
  const double* s = a._Digits;
  double* d = c._Digits;
  d[n] += h * s[n - 1];
  for (int32_t i = n - 1; i >= 1; i--) d[i] += l * s[i] + h * s[i - 1];
  d[0] += l * s[0];
}

void AddShortMulTinyIntFolded(double x, const TinyInt& a, TinyInt& c) {
  int32_t n = a._N;
  double h = FloorNonNegative(x * InvBase);
  double l = x - h * Base;
  const double* s = a._Digits;
  double* d = c._Digits;
  // 3e15 = 3e8 * 10^7: a fold moves value one digit up without changing the
  // number, and keeps the next unfolded addition below 2^53.
  auto fold = [d](int32_t i) {
    if (d[i] > 3e15) {
      d[i] -= 3e15;
      d[i + 1] += 3e8;
      // Two folds can be needed: 3e15 left from before plus two terms of 2.8e15 make 8.6e15, which
      // folds down to 2.6e15.
      if (d[i] > 3e15) {
        d[i] -= 3e15;
        d[i + 1] += 3e8;
      }
    }
  };
  d[n] += h * s[n - 1];
  // This fold may write digit n + 1, so c needs n + 2 cleared digits.
  fold(n);
  for (int32_t i = n - 1; i >= 1; i--) {
    d[i] += l * s[i] + h * s[i - 1];
    fold(i);
  }
  d[0] += l * s[0];
  fold(0);
}

void InitCRTP(NTTWorkspace& w, int32_t n) {
  w.NCRT = n;
  const SpecialPrimeTable& SpecialPrimes = w.Tables->SpecialPrimes;
  CRTParameters& CRTP = w.CRTP;
  AllocDoubles(n, &CRTP.Blocks[0], &CRTP.Weights);
  double s = 0;
  for (int32_t i = 0; i < n; i++) s += std::log(SpecialPrimes.p[i]);
  // The number of base 10^7 digits of M, from logarithms: M near 10^30 gives floor(30 / 7) + 1 =
  // 5.
  CRTP.CRTDigits = int32_t(std::floor(s / std::log(Base))) + 1;
  const int32_t digits = CRTP.CRTDigits;

  AllocTinyInt(CRTP.M, digits + 2);
  SetOne(CRTP.M);
  for (int32_t i = 0; i < n; i++) ShortMulTinyInt(SpecialPrimes.p[i], CRTP.M, CRTP.M);
  const TinyInt& M = CRTP.M;
  // Reads the two top digits, so M must have at least two.
  CRTP.InvMTop = 1 / (Base * M._Digits[M._N - 1] + M._Digits[M._N - 2]);

  CRTP.MultiplesOfM = new TinyInt[n];
  CRTP.Cofactors = new TinyInt[n];
  for (int32_t j = 0; j < n; j++) {
    AllocTinyInt(CRTP.MultiplesOfM[j], digits + 2);
    ShortMulTinyInt(j, M, CRTP.MultiplesOfM[j]);
  }
  for (int32_t i = 0; i < n; i++) {
    TinyInt& cof = CRTP.Cofactors[i];
    AllocTinyInt(cof, digits + 1);
    SetOne(cof);
    for (int32_t j = 0; j < n; j++)
      if (j != i) ShortMulTinyInt(SpecialPrimes.p[j], cof, cof);
    ModulusRecord m;
    SelectModulus(*w.Tables, m, i);
    double f = 1;
    for (int32_t j = 0; j < n; j++)
      if (j != i) f = MulMod(m, ReduceMod(m, SpecialPrimes.p[j]), f);
    // f is M/p_i modulo p_i, so the weight is the inverse of the cofactor.
    CRTP.Weights[i] = InvMod(f, SpecialPrimes.p[i]);
  }

  AllocDoubles(15, &CRTP.Blocks[1], &CRTP.Pow10);
  AllocDoubles(15, &CRTP.Blocks[2], &CRTP.InvPow10);
  CRTP.Pow10[0] = 1;
  CRTP.InvPow10[0] = 1;
  for (int32_t i = 1; i < 15; i++) {
    CRTP.Pow10[i] = 10 * CRTP.Pow10[i - 1];
    CRTP.InvPow10[i] = 1 / CRTP.Pow10[i];
  }

  AllocDoubles(2 * int64_t(n), &CRTP.Blocks[3], &CRTP.Split1e14);
  for (int32_t i = 0; i < n; i++) {
    double h = std::floor(SpecialPrimes.invK[i] * 1e14);
    // Splits 1e14 as l + h * k[i], stored as the pair l, h.
    CRTP.Split1e14[2 * i] = 1e14 - h * SpecialPrimes.k[i];
    CRTP.Split1e14[2 * i + 1] = h;
  }
  AllocDoubles(3 * int64_t(n), &CRTP.Blocks[4], &CRTP.ChunkScratch);
  // The batch CRT hands the result CRTDigits + 2 digits to clear and fill.
  const int32_t resultDigits = 3 * n > digits + 3 ? 3 * n : digits + 3;
  AllocTinyInt(CRTP.CRTResult, resultDigits);
  CRTP.Lanes = w.Lanes;
  if (w.Lanes > 1) {
    AllocDoubles(int64_t(w.Lanes - 1) * 3 * n, &CRTP.Blocks[5], &CRTP.LaneChunkScratch);
    CRTP.LaneResults = new TinyInt[w.Lanes - 1];
    for (int32_t l = 0; l + 1 < w.Lanes; l++) AllocTinyInt(CRTP.LaneResults[l], resultDigits);
  }
}

// Lane 0 has its own block; the others share one, 3 * NCRT doubles apiece. With NCRT = 5, lane 3
// starts at 2 * 15 = 30.
double* CRTLaneScratch(const NTTWorkspace& w, int32_t lane) {
  return lane == 0 ? w.CRTP.ChunkScratch : w.CRTP.LaneChunkScratch + int64_t(lane - 1) * 3 * w.NCRT;
}

TinyInt& CRTLaneResult(NTTWorkspace& w, int32_t lane) {
  return lane == 0 ? w.CRTP.CRTResult : w.CRTP.LaneResults[lane - 1];
}

// w.NCRT must still be the count given to InitCRTP, as it bounds the arrays; the lane count is the
// one saved there.
void FreeCRTP(NTTWorkspace& w) {
  CRTParameters& CRTP = w.CRTP;
  for (int32_t j = 0; j < w.NCRT; j++) {
    FreeTinyInt(CRTP.MultiplesOfM[j]);
    FreeTinyInt(CRTP.Cofactors[j]);
  }
  delete[] CRTP.MultiplesOfM;
  delete[] CRTP.Cofactors;
  CRTP.MultiplesOfM = nullptr;
  CRTP.Cofactors = nullptr;
  if (CRTP.LaneResults != nullptr)
    for (int32_t l = 0; l + 1 < CRTP.Lanes; l++) FreeTinyInt(CRTP.LaneResults[l]);
  delete[] CRTP.LaneResults;
  CRTP.LaneResults = nullptr;
  FreeTinyInt(CRTP.M);
  FreeTinyInt(CRTP.CRTResult);
  for (void*& block : CRTP.Blocks) {
    std::free(block);
    block = nullptr;
  }
  CRTP.Weights = CRTP.Pow10 = CRTP.InvPow10 = CRTP.Split1e14 = CRTP.ChunkScratch = CRTP.LaneChunkScratch = nullptr;
}

// Does not return: it appends the inputs y to the log and ends the process.
void CRTErrorDump(const NTTWorkspace& w, const char* message, const double* y) {
  const int32_t NCRT = w.NCRT;
  RunBeforeFatalExit();
  WriteErrorReport(message, 0);
  FILE* log = std::fopen("Torvex.log", "a");
  if (log != nullptr) {
    std::fprintf(log, "NCRT=%ld\n", long(NCRT));
    for (int32_t i = 0; i < NCRT; i++) std::fprintf(log, "alpha[%ld]=%.0lf\n", long(i), y[i]);
    std::fprintf(log, "\n");
    std::fclose(log);
  }
  std::exit(FatalExitStatus);
}

namespace {
// (10^7 * top digit + next digit) of a, as a fraction of M's two top digits.
double TopRatio(const CRTParameters& CRTP, const TinyInt& a) {
  // Needs at least two digits in a, and ignores any difference in length from M, which callers
  // correct by a factor of 10^7.
  return (Base * a._Digits[a._N - 1] + a._Digits[a._N - 2]) * CRTP.InvMTop;
}
}  // namespace

// y[i] is the residue modulo p_i already multiplied by Weights[i], since the weights are not
// applied here. r needs CRTDigits + 2 digits.
void CRT(const NTTWorkspace& w, const double* y, TinyInt& r) {
  const CRTParameters& CRTP = w.CRTP;
  const int32_t NCRT = w.NCRT;
  const TinyInt& M = CRTP.M;
  const int32_t width = CRTP.CRTDigits + 2;
  double* d = r._Digits;
  for (int32_t i = 0; i < width; i++) d[i] = 0;
  // Alternating the folded addition keeps every digit below 2^53: one term
  // adds less than 2.8e15 to a digit.
  for (int32_t i = 0; i < NCRT; i++) {
    if (i % 2 == 0)
      AddShortMulTinyInt(y[i], CRTP.Cofactors[i], r);
    else
      AddShortMulTinyIntFolded(y[i], CRTP.Cofactors[i], r);
  }
  r._N = width;
  NormalizeTinyInt(r);
  // r = sum y_i * M/p_i: the coefficient modulo every p_i, below NCRT*M.
  if (r._N < M._N) return;
  double q = TopRatio(CRTP, r);
  if (r._N > M._N) q *= Base;
  if (q < 0.9999) return;
  // The margin makes q err low, because a multiple too large would end in a fatal borrow. For r =
  // 2.00005 M, q becomes 1, and the comparison below takes off the second M.
  q = std::floor(q - 0.0001);
  if (q >= NCRT) {
    std::printf("WARNING in CRT : m is big\n");
    q = NCRT - 1;
  }
  SubstractTinyInt(r, CRTP.MultiplesOfM[int32_t(q)], r);
  if (r._N > M._N) {
    SubstractTinyInt(r, M, r);
    if (r._N > M._N) CRTErrorDump(w, "ERROR IN CRT, Result->_N>CRTP._N", y);
  }
  if (r._N == M._N) {
    int32_t i = r._N - 1;
    while (i >= 0 && d[i] == M._Digits[i]) i--;
    // i < 0 means that r equals M, which must become zero.
    if (i < 0 || d[i] > M._Digits[i]) SubstractTinyInt(r, M, r);
  }
  // The coefficient as a fraction of M: above one half, the margin of the
  // chosen digit count is nearly used up.
  double m = 0;
  // A shorter r is far below one half of M, so m stays 0.
  if (r._N >= M._N - 1 && r._N >= 2) {
    m = TopRatio(CRTP, r);
    if (r._N < M._N) m *= 1e-7;
  }
  if (m > 0.5) std::printf("WARNING IN CRT, m=%.5lf>0.5 !\n", m);
  if (m > 1) CRTErrorDump(w, "ERROR IN CRT, m>1", y);
}

// Adds primes until nntt elements of g digits can hold total limbs; returns their number and sets
// g. Running out of primes is fatal.
int32_t CountCRTPrimes(const NTTTables& t, int32_t total, int32_t nntt, int32_t& g) {
  double s = 0;
  g = 0;
  int32_t i = 0;
  const double lnN = std::log(double(nntt));
  const double ln10 = std::log(10.0);
  for (;;) {
    // 12 elements of g digits make g limbs exactly: nntt counts in groups of 12.
    if (g != 0 && int64_t(nntt / 12) * g >= total) return i;
    if (i >= t.NPrimes) FatalError("Pb, NCRT is too large");
    s += std::log(t.SpecialPrimes.p[i]);
    // A coefficient sums up to nntt products of two g-digit elements, so nntt * 10^(2g) must stay
    // below the product of the primes. With primes multiplying to 10^50 and nntt = 64, g is 24.
    g = int32_t(0.5 * (s - lnN) / ln10);
    i++;
  }
}

// Starts from the longest transform and halves it while fewer than five primes suffice; a shorter
// one needs more digits per element, hence more primes. nntt and g always belong to the returned
// count.
int32_t ChooseCRTShape(const NTTTables& t, int32_t total, int32_t& nntt, int32_t& g) {
  nntt = t.NNTTMax;
  int32_t n = CountCRTPrimes(t, total, nntt, g);
  // The shortest transform is 64 elements (eight columns of eight): a tiny
  // product stays there with fewer primes rather than halving below it.
  while (n < 5 && nntt > 64) {
    nntt /= 2;
    n = CountCRTPrimes(t, total, nntt, g);
  }
  return n;
}

int32_t ChooseBestCRT(const NTTTables& t, int32_t na, int32_t nb, int32_t& nntt, int32_t& g) {
  // A short transform is as exact as a long one (the digits per element
  // follow from its length), so a small product is computed without a word.
  return ChooseCRTShape(t, na + nb, nntt, g);
}
