#include "modular/ntt.h"

#include <cmath>
#include <cstdlib>

#include "runtime/runtime.h"
#include "modular/modular_arithmetic.h"
#include "modular/residue_pairs.h"

int32_t NNTTMax = 0;
int32_t SubSize = 0;
int32_t* NTTBitRev = nullptr;

namespace {
constexpr double MaxNTTPrimes = 1000;

// c with 2^c >= n: the transform order the primes must allow.
int32_t LengthOrder(int32_t n) {
  int32_t c = 0;
  while ((int64_t(1) << c) < n) c++;
  return c;
}
}  // namespace

double NTTPrimesNeeded(int32_t nnttMax, double digits) {
  return std::trunc(digits * 2.0 * 0.15384615384615385 / nnttMax) + 10;
}

bool NTTPrimesSuffice(int32_t nnttMax, double digits) {
  const double needed = NTTPrimesNeeded(nnttMax, digits);
  return needed <= MaxNTTPrimes && CountSpecialPrimes(LengthOrder(nnttMax), int32_t(needed)) >= int32_t(needed);
}

int InitNTT(int32_t nnttMax, double digits, DiskWorkspace* dw) {
  NNTTMax = nnttMax;
  SubSize = 2;
  if (NNTTMax > 4)
    while (int64_t(SubSize) * SubSize < NNTTMax) SubSize *= 2;
  delete[] NTTBitRev;
  NTTBitRev = new int32_t[SubSize];
  BitReversalTable(NTTBitRev, SubSize);
  const int32_t c = LengthOrder(NNTTMax);
  const double count = NTTPrimesNeeded(NNTTMax, digits);
  if (count > MaxNTTPrimes) FatalError("ERROR, too many primes required !\n");
  FindSpecialPrimes(c, int32_t(count));
  if (dw != nullptr) {
    if (dw->NTT == nullptr) dw->NTT = std::make_shared<NTTWorkspace>();
    NewNTTWorkspace(*dw->NTT);
    dw->NTTReady = true;
    dw->Cached.LastProductByNTT = false;
  }
  return 0;
}

NTTWorkspace::~NTTWorkspace() { FreeNTTWorkspace(*this); }

void NewNTTWorkspace(NTTWorkspace& w) {
  FreeNTTWorkspace(w);
  AllocDoubles(8 * int64_t(SubSize), &w.Blocks[0], &w.NTTScratch1);
  AllocDoubles(8 * int64_t(SubSize), &w.Blocks[1], &w.NTTScratch2);
  AllocDoubles(4 * int64_t(SubSize), &w.Blocks[2], &w.TwiddleTable);
}

void FreeNTTWorkspace(NTTWorkspace& w) {
  for (void*& b : w.Blocks) {
    std::free(b);
    b = nullptr;
  }
  w.NTTScratch1 = w.NTTScratch2 = w.TwiddleTable = nullptr;
}

void BuildTwiddleTable(NTTWorkspace& ws, double w, int32_t n) {
  const double p = ws.CurrentModulus.p, k = ws.CurrentModulus.k, invK = ws.CurrentModulus.invK;
  for (int32_t L = n; L >= 2; L /= 2) {
    double* entry = ws.TwiddleTable + 2 * L;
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

void SelectNTTPrime(NTTWorkspace& ws, int32_t j) {
  SelectModulus(ws.CurrentModulus, j);
  double w = SpecialPrimes.root[j];
  for (int32_t t = NNTTMax; t > SubSize; t /= 2) w = MulMod(ws.CurrentModulus, w, w);
  BuildTwiddleTable(ws, w, SubSize);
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
void SubNTT(const NTTWorkspace& w, const double* in, int32_t n, double* out) {
  const double p = w.CurrentModulus.p, k = w.CurrentModulus.k, invK = w.CurrentModulus.invK;
  const V2 pv = Splat(p), kv = Splat(k), invKv = Splat(invK);
  const int32_t q = n / 4;
  const int32_t step = SubSize / n;
  // Inputs i and i + 1 (i even) side by side: the bit reverse of i + 1 is
  // that of i plus n/2, so the second lane's outputs land n/2 further.
  for (int32_t i = 0; i < q; i += 2) {
    const V2 x0 = Load2(in + i), x1 = Load2(in + i + q), x2 = Load2(in + i + 2 * q), x3 = Load2(in + i + 3 * q);
    const V2 s02 = SubtractIfAtLeastV(x0 + x2, pv), d02 = AddIfNegativeV(x0 - x2, pv);
    const V2 s13 = SubtractIfAtLeastV(x1 + x3, pv), d13 = AddIfNegativeV(x1 - x3, pv);
    // d13 * k = -C + (d13 - C k) k with C the nearest integer to d13 / k.
    const V2 c = NearestV(d13 * invKv);
    const V2 e = AddIfNegativeV(kv * (d13 - kv * c) - c, pv);
    const V2 y0 = SubtractIfAtLeastV(s02 + s13, pv), y2 = AddIfNegativeV(s02 - s13, pv);
    const V2 plus = SubtractIfAtLeastV(d02 + e, pv), minus = AddIfNegativeV(d02 - e, pv);
    const V2 y1 = Inverse ? minus : plus, y3 = Inverse ? plus : minus;
    double* o = out + NTTBitRev[i * step];
    double* o2 = o + n / 2;
    o[0] = y0[0], o[1] = y1[0], o[2] = y2[0], o[3] = y3[0];
    o2[0] = y0[1], o2[1] = y1[1], o2[2] = y2[1], o2[3] = y3[1];
  }
  for (int32_t L = 8; L <= n; L *= 2) {
    const int32_t half = L / 2;
    const double* level = w.TwiddleTable + 2 * L;
    for (int32_t blk = 0; blk < n; blk += L) {
      double* a = out + blk;
      double* b = a + half;
      for (int32_t j = 0; j < half; j += 2) {
        // w_L^j at entry L + j, w_L^-j = w_L^(L-j) at entry 2L - j (entry L for j = 0).
        const double* t0 = Inverse ? (j == 0 ? level : level + 2 * (L - j)) : level + 2 * j;
        const double* t1 = Inverse ? level + 2 * (L - j - 1) : level + 2 * (j + 1);
        const V2 lo = {t0[0], t1[0]}, hi = {t0[1], t1[1]};
        const V2 u = MulModSplitV(lo, hi, Load2(b + j), pv, kv, invKv);
        const V2 x = Load2(a + j);
        Store2(a + j, SubtractIfAtLeastV(x + u, pv));
        Store2(b + j, AddIfNegativeV(x - u, pv));
      }
    }
  }
}

// Length-b transforms of the columns, eight columns gathered side by side so
// that every small transform works on contiguous scratch.
template <bool Inverse>
void ColumnPass(const NTTWorkspace& w, double* data, int32_t b, int32_t R) {
  double* const NTTScratch1 = w.NTTScratch1;
  double* const NTTScratch2 = w.NTTScratch2;
  for (int32_t c0 = 0; c0 < R; c0 += 8) {
    for (int32_t r = 0; r < b; r++) {
      const double* src = data + c0 + int64_t(r) * R;
      for (int32_t s = 0; s < 8; s++) NTTScratch1[s * b + r] = src[s];
    }
    for (int32_t s = 0; s < 8; s++) SubNTT<Inverse>(w, NTTScratch1 + s * b, b, NTTScratch2 + s * b);
    for (int32_t r = 0; r < b; r++) {
      double* dst = data + c0 + int64_t(r) * R;
      for (int32_t s = 0; s < 8; s++) dst[s] = NTTScratch2[s * b + r];
    }
  }
}

// The primitive N-th root: the table root squared log2(NNTTMax/N) times.
double RootOfLength(const ModulusRecord& m, int32_t N, int32_t j) {
  double a = SpecialPrimes.root[j];
  for (int32_t t = NNTTMax; t > N; t /= 2) a = MulMod(m, a, a);
  return a;
}

}  // namespace

void ForwardSubNTT(const NTTWorkspace& w, const double* in, int32_t n, double* out) { SubNTT<false>(w, in, n, out); }
void InverseSubNTT(const NTTWorkspace& w, const double* in, int32_t n, double* out) { SubNTT<true>(w, in, n, out); }

void ForwardNTT(NTTWorkspace& w, double* data, int32_t N, int32_t j) {
  SelectNTTPrime(w, j);
  const ModulusRecord& m = w.CurrentModulus;
  double* const NTTScratch2 = w.NTTScratch2;
  const double a = RootOfLength(m, N, j);
  int32_t b, R;
  NTTShape(N, b, R);
  ColumnPass<false>(w, data, b, R);
  const double p = m.p, k = m.k, invK = m.invK;
  const V2 pv = Splat(p), kv = Splat(k), invKv = Splat(invK);
  double cur = 1;
  for (int32_t r = 0; r < b; r++) {
    double* row = data + int64_t(r) * R;
    // The twiddles a^(r*c) in two chains, c even and c odd, each advanced by cur^2.
    double step[2];
    PreSplitWith(MulModWith(cur, cur, p, k, invK), k, invK, step);
    const V2 stepLo = Splat(step[0]), stepHi = Splat(step[1]);
    V2 v = {1, cur};
    for (int32_t c = 0; c < R; c += 2) {
      Store2(NTTScratch2 + c, MulModV(v, Load2(row + c), pv, kv, invKv));
      v = MulModSplitV(stepLo, stepHi, v, pv, kv, invKv);
    }
    ForwardSubNTT(w, NTTScratch2, R, row);
    cur = MulModWith(cur, a, p, k, invK);
  }
}

void InverseNTT(NTTWorkspace& w, double* data, int32_t N, int32_t j) {
  SelectNTTPrime(w, j);
  const ModulusRecord& m = w.CurrentModulus;
  double* const NTTScratch2 = w.NTTScratch2;
  const double a = RootOfLength(m, N, j);
  const double p = m.p, k = m.k, invK = m.invK;
  const double ainv = InvMod(a, p);
  const double f = InvMod(N, p);  // the factor 1/N, folded into the row twiddles
  int32_t b, R;
  NTTShape(N, b, R);
  const V2 pv = Splat(p), kv = Splat(k), invKv = Splat(invK);
  double cur = 1;
  for (int32_t r = 0; r < b; r++) {
    double* row = data + int64_t(r) * R;
    InverseSubNTT(w, row, R, NTTScratch2);
    // The factors a^(-r*c) / N in two chains, as in the forward rows.
    double step[2];
    PreSplitWith(MulModWith(cur, cur, p, k, invK), k, invK, step);
    const V2 stepLo = Splat(step[0]), stepHi = Splat(step[1]);
    V2 v = {f, MulModWith(f, cur, p, k, invK)};
    for (int32_t c = 0; c < R; c += 2) {
      Store2(row + c, MulModV(v, Load2(NTTScratch2 + c), pv, kv, invKv));
      v = MulModSplitV(stepLo, stepHi, v, pv, kv, invKv);
    }
    cur = MulModWith(cur, ainv, p, k, invK);
  }
  ColumnPass<true>(w, data, b, R);
}
