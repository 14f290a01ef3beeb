#include "modular/ntt.h"

#include <cmath>

#include "control/runtime.h"
#include "disk/disk_multiply.h"
#include "modular/modular_arithmetic.h"

int32_t NNTTMax = 0;
int32_t SubSize = 0;
double* NTTScratch1 = nullptr;
double* NTTScratch2 = nullptr;
double* TwiddleTable = nullptr;
int32_t* NTTBitRev = nullptr;

int InitNTT(int32_t nnttMax, double digits) {
  NNTTMax = nnttMax;
  SubSize = 2;
  if (NNTTMax > 4)
    while (int64_t(SubSize) * SubSize < NNTTMax) SubSize *= 2;
  void* block;
  AllocDoubles(8 * int64_t(SubSize), &block, &NTTScratch1);
  AllocDoubles(8 * int64_t(SubSize), &block, &NTTScratch2);
  NTTBitRev = new int32_t[SubSize];
  BitReversalTable(NTTBitRev, SubSize);
  int32_t c = 0;
  while ((int64_t(1) << c) < NNTTMax) c++;
  // A product of two numbers of `digits` digits spread over NNTTMax elements
  // needs about 4*digits/(13*NNTTMax) primes of some 15 digits, plus margin.
  double count = std::trunc(digits * 2.0 * 0.15384615384615385 / NNTTMax) + 10;
  if (count > 1000) FatalError("ERROR, too many primes required !\n");
  FindSpecialPrimes(c, int32_t(count));
  AllocDoubles(4 * int64_t(SubSize), &block, &TwiddleTable);
  NTTReady = 1;
  KeepResidues = 0;
  LastProductByNTT = 0;
  return 0;
}

void BuildTwiddleTable(double w, int32_t n) {
  const double p = CurrentModulus.p, k = CurrentModulus.k, invK = CurrentModulus.invK;
  for (int32_t L = n; L >= 2; L /= 2) {
    double* entry = TwiddleTable + 2 * L;
    entry[0] = 1;
    entry[1] = 0;
    double v = 1;
    for (int32_t i = 1; i < L; i++) {
      v = MulModWith(w, v, p, k, invK);
      PreSplitWith(v, k, invK, entry + 2 * i);
    }
    w = MulModWith(w, w, p, k, invK);
  }
}

void SelectNTTPrime(int32_t j) {
  SelectModulus(j);
  double w = SpecialPrimes.root[j];
  for (int32_t t = NNTTMax; t > SubSize; t /= 2) w = MulMod(w, w);
  BuildTwiddleTable(w, SubSize);
}

void NTTShape(int32_t N, int32_t& b, int32_t& R) {
  b = 8;
  if (N > 64)
    while (int64_t(b) * b < N) b *= 2;
  R = N / b;
}

namespace {

inline double AddModWith(double x, double y, double p) { return SubtractIfAtLeast(x + y, p); }
inline double SubModWith(double x, double y, double p) { return AddIfNegative(x - y, p); }

// Radix-4 first stage (bit reversal and the block lengths 2 and 4 at once),
// then radix-2 decimation-in-time passes with pre-split twiddles.
template <bool Inverse>
void SubNTT(const double* in, int32_t n, double* out) {
  const double p = CurrentModulus.p, k = CurrentModulus.k, invK = CurrentModulus.invK;
  const int32_t q = n / 4;
  const int32_t step = SubSize / n;
  for (int32_t i = 0; i < q; i++) {
    double x0 = in[i], x1 = in[i + q], x2 = in[i + 2 * q], x3 = in[i + 3 * q];
    double s02 = AddModWith(x0, x2, p), d02 = SubModWith(x0, x2, p);
    double s13 = AddModWith(x1, x3, p), d13 = SubModWith(x1, x3, p);
    double e = MulByKWith(d13, p, k, invK);
    double* o = out + NTTBitRev[i * step];
    o[0] = AddModWith(s02, s13, p);
    o[2] = SubModWith(s02, s13, p);
    if (Inverse) {
      o[1] = SubModWith(d02, e, p);
      o[3] = AddModWith(d02, e, p);
    } else {
      o[1] = AddModWith(d02, e, p);
      o[3] = SubModWith(d02, e, p);
    }
  }
  for (int32_t L = 8; L <= n; L *= 2) {
    const int32_t half = L / 2;
    const double* level = TwiddleTable + 2 * L;
    for (int32_t blk = 0; blk < n; blk += L) {
      double* a = out + blk;
      double* b = a + half;
      double x = a[0], u = b[0];
      a[0] = AddModWith(x, u, p);
      b[0] = SubModWith(x, u, p);
      for (int32_t j = 1; j < half; j++) {
        // w_L^j at entry L + j, w_L^-j = w_L^(L-j) at entry 2L - j.
        const double* t = Inverse ? level + 2 * (L - j) : level + 2 * j;
        u = MulModSplit(t[0], t[1], b[j], p, k, invK);
        x = a[j];
        a[j] = AddModWith(x, u, p);
        b[j] = SubModWith(x, u, p);
      }
    }
  }
}

// Length-b transforms of the columns, eight columns gathered side by side so
// that every small transform works on contiguous scratch.
template <bool Inverse>
void ColumnPass(double* data, int32_t b, int32_t R) {
  for (int32_t c0 = 0; c0 < R; c0 += 8) {
    for (int32_t r = 0; r < b; r++) {
      const double* src = data + c0 + int64_t(r) * R;
      for (int32_t s = 0; s < 8; s++) NTTScratch1[s * b + r] = src[s];
    }
    for (int32_t s = 0; s < 8; s++) SubNTT<Inverse>(NTTScratch1 + s * b, b, NTTScratch2 + s * b);
    for (int32_t r = 0; r < b; r++) {
      double* dst = data + c0 + int64_t(r) * R;
      for (int32_t s = 0; s < 8; s++) dst[s] = NTTScratch2[s * b + r];
    }
  }
}

// The primitive N-th root: the table root squared log2(NNTTMax/N) times.
double RootOfLength(int32_t N, int32_t j) {
  double a = SpecialPrimes.root[j];
  for (int32_t t = NNTTMax; t > N; t /= 2) a = MulMod(a, a);
  return a;
}

}  // namespace

void ForwardSubNTT(const double* in, int32_t n, double* out) { SubNTT<false>(in, n, out); }
void InverseSubNTT(const double* in, int32_t n, double* out) { SubNTT<true>(in, n, out); }

void ForwardNTT(double* data, int32_t N, int32_t j) {
  SelectNTTPrime(j);
  const double a = RootOfLength(N, j);
  int32_t b, R;
  NTTShape(N, b, R);
  ColumnPass<false>(data, b, R);
  const double p = CurrentModulus.p, k = CurrentModulus.k, invK = CurrentModulus.invK;
  double cur = 1;
  for (int32_t r = 0; r < b; r++) {
    double* row = data + int64_t(r) * R;
    NTTScratch2[0] = row[0];
    double v = 1;
    for (int32_t c = 1; c < R; c++) {
      v = MulModWith(v, cur, p, k, invK);
      NTTScratch2[c] = MulModWith(row[c], v, p, k, invK);  // twiddle a^(r*c)
    }
    ForwardSubNTT(NTTScratch2, R, row);
    cur = MulModWith(cur, a, p, k, invK);
  }
}

void InverseNTT(double* data, int32_t N, int32_t j) {
  SelectNTTPrime(j);
  const double a = RootOfLength(N, j);
  const double p = CurrentModulus.p, k = CurrentModulus.k, invK = CurrentModulus.invK;
  const double ainv = InvMod(a, p);
  const double f = InvMod(N, p);  // the factor 1/N, folded into the row twiddles
  int32_t b, R;
  NTTShape(N, b, R);
  double cur = 1;
  for (int32_t r = 0; r < b; r++) {
    double* row = data + int64_t(r) * R;
    InverseSubNTT(row, R, NTTScratch2);
    row[0] = MulModWith(NTTScratch2[0], f, p, k, invK);
    double v = f;
    for (int32_t c = 1; c < R; c++) {
      v = MulModWith(v, cur, p, k, invK);
      row[c] = MulModWith(NTTScratch2[c], v, p, k, invK);  // a^(-r*c) / N
    }
    cur = MulModWith(cur, ainv, p, k, invK);
  }
  ColumnPass<true>(data, b, R);
}
