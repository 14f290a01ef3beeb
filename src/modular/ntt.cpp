#include "modular/ntt.h"

#include <cmath>
#include <cstdlib>

#include "runtime/runtime.h"
#include "modular/modular_arithmetic.h"
#include "modular/residue_pairs.h"

int32_t NNTTMax = 0;
int32_t SubSize = 0;
double* NTTScratch1 = nullptr;
double* NTTScratch2 = nullptr;
double* TwiddleTable = nullptr;
int32_t* NTTBitRev = nullptr;

namespace {
constexpr double MaxNTTPrimes = 1000;

// The allocations behind the scratch and twiddle arrays, so that a second
// InitNTT (tests set up several sizes in one process) releases the first.
void* ScratchBlocks[3] = {};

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
  for (void*& b : ScratchBlocks) {
    std::free(b);
    b = nullptr;
  }
  delete[] NTTBitRev;
  AllocDoubles(8 * int64_t(SubSize), &ScratchBlocks[0], &NTTScratch1);
  AllocDoubles(8 * int64_t(SubSize), &ScratchBlocks[1], &NTTScratch2);
  NTTBitRev = new int32_t[SubSize];
  BitReversalTable(NTTBitRev, SubSize);
  const int32_t c = LengthOrder(NNTTMax);
  const double count = NTTPrimesNeeded(NNTTMax, digits);
  if (count > MaxNTTPrimes) FatalError("ERROR, too many primes required !\n");
  FindSpecialPrimes(c, int32_t(count));
  AllocDoubles(4 * int64_t(SubSize), &ScratchBlocks[2], &TwiddleTable);
  if (dw != nullptr) {
    dw->NTTReady = true;
    dw->Cached.LastProductByNTT = false;
  }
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
    const double* level = TwiddleTable + 2 * L;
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
  const V2 pv = Splat(p), kv = Splat(k), invKv = Splat(invK);
  double cur = 1;
  for (int32_t r = 0; r < b; r++) {
    double* row = data + int64_t(r) * R;
    InverseSubNTT(row, R, NTTScratch2);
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
  ColumnPass<true>(data, b, R);
}
