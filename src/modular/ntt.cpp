#include "modular/ntt.h"

#include <cmath>
#include <cstdlib>

#include "runtime/parallel.h"
#include "runtime/runtime.h"
#include "modular/modular_arithmetic.h"
#include "modular/residue_pairs.h"

namespace {
constexpr double MaxNTTPrimes = 1000;
// Rows per block of the row passes.
constexpr int32_t RowsPerBlock = 16;

// c with 2^c >= n: the transform order the primes must allow.
int32_t LengthOrder(int32_t n) {
  int32_t c = 0;
  while ((int64_t(1) << c) < n) c++;
  return c;
}

// b >= 4 with b*b >= nnttMax (2 for the shortest lengths).
int32_t SubSizeOf(int32_t nnttMax) {
  int32_t s = 2;
  if (nnttMax > 4)
    while (int64_t(s) * s < nnttMax) s *= 2;
  return s;
}
}  // namespace

double NTTPrimesNeeded(int32_t nnttMax, double digits) {
  return std::trunc(digits * 2.0 * 0.15384615384615385 / nnttMax) + 10;
}

bool NTTPrimesSuffice(int32_t nnttMax, double digits) {
  const double needed = NTTPrimesNeeded(nnttMax, digits);
  return needed <= MaxNTTPrimes && CountSpecialPrimes(LengthOrder(nnttMax), int32_t(needed)) >= int32_t(needed);
}

int64_t NTTLaneBytes(int32_t nnttMax) { return 16 * 8 * int64_t(SubSizeOf(nnttMax)); }

std::shared_ptr<const NTTTables> InitNTT(int32_t nnttMax, double digits, DiskWorkspace* dw) {
  auto tables = std::make_shared<NTTTables>();
  NTTTables& t = *tables;
  t.NNTTMax = nnttMax;
  t.SubSize = SubSizeOf(nnttMax);
  t.NTTBitRev = new int32_t[t.SubSize];
  BitReversalTable(t.NTTBitRev, t.SubSize);
  const int32_t c = LengthOrder(t.NNTTMax);
  const double count = NTTPrimesNeeded(t.NNTTMax, digits);
  if (count > MaxNTTPrimes) FatalError("ERROR, too many primes required !\n");
  FindSpecialPrimes(t, c, int32_t(count));
  if (dw != nullptr) {
    if (dw->NTT == nullptr) dw->NTT = std::make_shared<NTTWorkspace>();
    NewNTTWorkspace(*dw->NTT, tables);
    dw->NTTReady = true;
    dw->Cached.LastProductByNTT = false;
  }
  return tables;
}

NTTWorkspace::~NTTWorkspace() { FreeNTTWorkspace(*this); }

void NewNTTWorkspace(NTTWorkspace& w, std::shared_ptr<const NTTTables> tables) {
  FreeNTTWorkspace(w);
  w.Tables = std::move(tables);
  const int64_t S = w.Tables->SubSize;
  AllocDoubles(8 * S, &w.Blocks[0], &w.NTTScratch1);
  AllocDoubles(8 * S, &w.Blocks[1], &w.NTTScratch2);
  AllocDoubles(4 * S, &w.Blocks[2], &w.TwiddleTable);
  // One thread needs no lane beyond the workspace's own scratch (and counts
  // no memory for one).
  w.Lanes = ThreadCount();
  if (w.Lanes > 1) AllocDoubles(int64_t(w.Lanes - 1) * 16 * S, &w.Blocks[3], &w.LaneScratch);
}

void FreeNTTWorkspace(NTTWorkspace& w) {
  for (void*& b : w.Blocks) {
    std::free(b);
    b = nullptr;
  }
  w.NTTScratch1 = w.NTTScratch2 = w.TwiddleTable = w.LaneScratch = nullptr;
  w.Lanes = 1;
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
  const NTTTables& tables = *ws.Tables;
  SelectModulus(tables, ws.CurrentModulus, j);
  double w = tables.SpecialPrimes.root[j];
  for (int32_t t = tables.NNTTMax; t > tables.SubSize; t /= 2) w = MulMod(ws.CurrentModulus, w, w);
  BuildTwiddleTable(ws, w, tables.SubSize);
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
  const int32_t* const NTTBitRev = w.Tables->NTTBitRev;
  const int32_t step = w.Tables->SubSize / n;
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

// Blocks of rows or column groups of a transform of length N.
template <typename Body>
void TransformBlocks(const NTTWorkspace& w, int32_t N, int32_t count, int32_t block, Body&& body) {
  NTTLaneBlocks(w, N >= w.ParallelLength, count, block,
                [&](int64_t first, int64_t last, int32_t lane) { body(int32_t(first), int32_t(last), lane); });
}

// Length-b transforms of columns 8*first .. 8*last-1, eight columns gathered
// side by side so that every small transform works on contiguous scratch.
template <bool Inverse>
void ColumnBlock(const NTTWorkspace& w, double* data, int32_t b, int32_t R, int32_t first, int32_t last,
                 double* NTTScratch1, double* NTTScratch2) {
  for (int32_t c0 = 8 * first; c0 < 8 * last; c0 += 8) {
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

// The column transforms, in blocks of eight columns.
template <bool Inverse>
void ColumnPass(const NTTWorkspace& w, double* data, int32_t b, int32_t R) {
  TransformBlocks(w, b * R, R / 8, 1, [&](int32_t first, int32_t last, int32_t lane) {
    ColumnBlock<Inverse>(w, data, b, R, first, last, NTTLaneScratch1(w, lane), NTTLaneScratch2(w, lane));
  });
}

// Rows first .. last-1 of the forward transform: row r times the twiddles
// a^(r*c), then its small transform.
void ForwardRows(const NTTWorkspace& w, double* data, int32_t R, double a, int32_t first, int32_t last,
                 double* NTTScratch2) {
  const ModulusRecord& m = w.CurrentModulus;
  const double p = m.p, k = m.k, invK = m.invK;
  const V2 pv = Splat(p), kv = Splat(k), invKv = Splat(invK);
  double cur = PowMod(m, a, first);  // exact: the same residue as the chain from row 0
  for (int32_t r = first; r < last; r++) {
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

// Rows first .. last-1 of the inverse: the small transform of row r, then
// the factors a^(-r*c) / N (ainv = a^-1, f = 1/N).
void InverseRows(const NTTWorkspace& w, double* data, int32_t R, double ainv, double f, int32_t first, int32_t last,
                 double* NTTScratch2) {
  const ModulusRecord& m = w.CurrentModulus;
  const double p = m.p, k = m.k, invK = m.invK;
  const V2 pv = Splat(p), kv = Splat(k), invKv = Splat(invK);
  double cur = PowMod(m, ainv, first);
  for (int32_t r = first; r < last; r++) {
    double* row = data + int64_t(r) * R;
    InverseSubNTT(w, row, R, NTTScratch2);
    // The factors in two chains, as in the forward rows.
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
}

// The primitive N-th root: the table root squared log2(NNTTMax/N) times.
double RootOfLength(const NTTTables& t, const ModulusRecord& m, int32_t N, int32_t j) {
  double a = t.SpecialPrimes.root[j];
  for (int32_t l = t.NNTTMax; l > N; l /= 2) a = MulMod(m, a, a);
  return a;
}

}  // namespace

void ForwardSubNTT(const NTTWorkspace& w, const double* in, int32_t n, double* out) { SubNTT<false>(w, in, n, out); }
void InverseSubNTT(const NTTWorkspace& w, const double* in, int32_t n, double* out) { SubNTT<true>(w, in, n, out); }

void ForwardNTT(NTTWorkspace& w, double* data, int32_t N, int32_t j) {
  SelectNTTPrime(w, j);
  const double a = RootOfLength(*w.Tables, w.CurrentModulus, N, j);
  int32_t b, R;
  NTTShape(N, b, R);
  ColumnPass<false>(w, data, b, R);
  TransformBlocks(w, N, b, RowsPerBlock, [&](int32_t first, int32_t last, int32_t lane) {
    ForwardRows(w, data, R, a, first, last, NTTLaneScratch2(w, lane));
  });
}

void InverseNTT(NTTWorkspace& w, double* data, int32_t N, int32_t j) {
  SelectNTTPrime(w, j);
  const double a = RootOfLength(*w.Tables, w.CurrentModulus, N, j);
  const double p = w.CurrentModulus.p;
  const double ainv = InvMod(a, p);
  const double f = InvMod(N, p);  // the factor 1/N, folded into the row twiddles
  int32_t b, R;
  NTTShape(N, b, R);
  TransformBlocks(w, N, b, RowsPerBlock, [&](int32_t first, int32_t last, int32_t lane) {
    InverseRows(w, data, R, ainv, f, first, last, NTTLaneScratch2(w, lane));
  });
  ColumnPass<true>(w, data, b, R);
}
