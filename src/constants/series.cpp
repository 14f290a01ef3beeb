#include "constants/series.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <vector>

#include "bignum/bigint_multiply.h"
#include "runtime/parallel.h"
#include "bignum/residue_check.h"
#include "runtime/check_build.h"
#include "runtime/runtime.h"

namespace {
const SeriesConstants Series[2] = {
    // Chudnovsky: 545140134 = 545 140134, 10939058860032000 = 10939 058860 032000.
    {0.07052186177715092, 16.1, 6.0, 5.0, 13591409.0, 545140134.0, 10939058860032000.0, true, 72.0,
     {140134.0, 545.0}, {32000.0, 58860.0, 10939.0}},
    // Ramanujan: 26390 and 3073907232 = 3073 907232.
    {0.12531328320802004, 9.48, 4.0, 3.0, 1103.0, 26390.0, 3073907232.0, false, 32.0, {26390.0, 0.0},
     {907232.0, 3073.0, 0.0}},
};
const double Ln10 = std::log(10.0);

void SetLimbs(SmallInt& x, std::initializer_list<double> limbs) {
  int32_t i = 0;
  for (double d : limbs) x._Digits[i++] = d;
  x._N = i;
}

// A header on the spare limbs above x's value: the second half of a split
// is built there, so that no range needs memory of its own.
SmallInt Tail(const SmallInt& x) {
  SmallInt t;
  t._Digits = x._Digits + x._N;
  t._Alloc = x._Alloc - x._N;
  t._N = 0;
  t._Block = x._Block;
  return t;
}

// A header for the limbs of x from `from` on.
BigInt LimbsFrom(const BigInt& x, int64_t from) {
  BigInt t;
  t._Digits = x._Digits + from;
  t._Alloc = x._Alloc - int32_t(from);
  t._N = 0;
  t._Offset = 0;
  t._Block = x._Block;
  return t;
}

BigInt Tail(const BigInt& x) { return LimbsFrom(x, x._N); }

// Multipliers whose product stays below this are folded into one short
// product: LongShortMulSmallInt takes them exactly (each half of the
// multiplier times a limb, and their sum, stays below 2^53).
constexpr double FoldedFactorLimit = 1e15;

// x times each factor in turn, neighbouring factors folded into one
// multiplier while their product stays below FoldedFactorLimit: the same
// (non-negative) product with fewer passes over x.
void MultiplyByFactors(SmallInt& x, std::initializer_list<double> factors) {
  double m = 1.0;
  for (double f : factors) {
    if (m > 1.0 && m * f > FoldedFactorLimit) {
      ShortMulSmallInt(x, m, x);
      m = 1.0;
    }
    m *= f;
  }
  ShortMulSmallInt(x, m, x);
}

// p(k) = (u k - v)(2k - 1)(u k - 1), with u, v = 6, 5 (Chudnovsky) or 4, 3
// (Ramanujan), as short multipliers; DivideByP undoes it exactly, its three
// divisions in one pass.
void MultiplyByP(const SeriesConstants& c, SmallInt& x, double k) {
  MultiplyByFactors(x, {c.U * k - c.V, 2.0 * k - 1.0, c.U * k - 1.0});
}

void DivideByP(const SeriesConstants& c, SmallInt& x, double k) {
  TripleShortDivSmallInt(x, c.U * k - c.V, 2.0 * k - 1.0, c.U * k - 1.0, x);
}

// The limbs of a constant below 10^18, without the zero limbs above its top.
void SetConstantLimbs(SmallInt& x, const double* limbs, int32_t count) {
  while (count > 1 && limbs[count - 1] == 0.0) count--;
  for (int32_t i = 0; i < count; i++) x._Digits[i] = limbs[i];
  x._N = count;
}
}  // namespace

const SeriesConstants& SeriesOf(int32_t formula) { return Series[formula == 0 ? 0 : 1]; }

double SeriesTermFactor(int32_t formula) { return SeriesOf(formula).TermFactor; }

double SeriesSizeConstant(int32_t formula) { return SeriesOf(formula).SizeDigits * Ln10; }

int32_t SeriesTermCount(int32_t formula, double digits) {
  return int32_t((digits + 100.0) * SeriesTermFactor(formula) + 1.0);
}

double SeriesTermSize(int32_t formula, int32_t nterms) {
  return 3.0 * std::log(double(nterms)) + SeriesSizeConstant(formula);
}

void SetSeriesLeafTerms(SeriesContext& s, int32_t nterms) {
  const double g = SeriesTermSize(s.Formula, nterms);
  const double ln4 = std::log(1e4);
  s.BigLeafTerms = int32_t(1200.0 * ln4 / g);
  s.SmallLeafTerms = int32_t(30.0 * ln4 / g);
}

void NewSeriesContext(SeriesContext& s, int32_t formula, int32_t nterms) {
  FreeSeriesContext(s);
  s.Formula = formula;
  SetSeriesLeafTerms(s, nterms);
  const double g = SeriesTermSize(formula, nterms);
  const int32_t capacity = int32_t(s.BigLeafTerms * g / std::log(1e6)) + 150;
  for (SmallInt* leaf : {&s.LeafW, &s.LeafP, &s.LeafT, &s.LeafQ}) NewSmallInt(*leaf, capacity);
}

void CopySeriesContext(const SeriesContext& from, SeriesContext& to) {
  FreeSeriesContext(to);
  to.Formula = from.Formula;
  to.BigLeafTerms = from.BigLeafTerms;
  to.SmallLeafTerms = from.SmallLeafTerms;
  for (SmallInt* leaf : {&to.LeafW, &to.LeafP, &to.LeafT, &to.LeafQ}) NewSmallInt(*leaf, from.LeafW._Alloc);
}

void FreeSeriesContext(SeriesContext& s) {
  for (SmallInt* leaf : {&s.LeafW, &s.LeafP, &s.LeafT, &s.LeafQ}) {
    std::free(leaf->_Block);
    *leaf = SmallInt{};
  }
}

void SeriesLeaf(SeriesContext& s, double a, double b, SmallInt& P, SmallInt& T, SmallInt& Q) {
  SmallInt& W = s.LeafW;
  const SeriesConstants& c = SeriesOf(s.Formula);
  const bool chudnovsky = c.Alternating;
  SetLimbs(P, {1.0});
  for (double k = a + 1; k <= b; k++) MultiplyByP(c, P, k);
  CopySmallInt(P, Q);
  SetLimbs(T, {0.0});

  // Downward over the terms: before term k, Q holds P(a, k) Q(k, b), which
  // the term needs; multiplying by q(k) and dividing by p(k) (exactly) then
  // gives P(a, k-1) Q(k-1, b) for the next one, and Q(a, b) at the end.
  for (double k = b; k > a; k--) {
    if (chudnovsky) {
      SetConstantLimbs(W, c.A1Limbs, 2);
      ShortMulSmallInt(W, k, W);
      W._Digits[0] += c.A0;
    } else {
      SetLimbs(W, {c.A1 * k + c.A0});
    }
    UpdateSmallInt(W);
    MulSmallInt(s.Work, W, Q, W);
    // The Chudnovsky terms alternate: odd ones add, even ones subtract.
    if (!c.Alternating || int64_t(k) % 2 == 1)
      AddSmallInt(T, W, T);
    else
      SubstractSmallInt(T, W, T);

    SetConstantLimbs(W, c.Q0Limbs, 3);
    MultiplyByFactors(W, {k, k, k});
    MulSmallInt(s.Work, Q, W, Q);
    DivideByP(c, Q, k);
  }
}

void SplitSeriesSmall(SeriesContext& s, double a, double b, SmallInt& P, SmallInt& T, SmallInt& Q) {
  // A range of one term is always a leaf, whatever the setting: its halves
  // would be itself and an empty one.
  if (b - a <= s.SmallLeafTerms || b - a <= 1) {
    SeriesLeaf(s, a, b, P, T, Q);
    return;
  }
  const double m = std::floor((a + b) / 2);
  SplitSeriesSmall(s, a, m, P, T, Q);
  SmallInt P2 = Tail(P), T2 = Tail(T), Q2 = Tail(Q);
  SplitSeriesSmall(s, m, b, P2, T2, Q2);

  // T = Q2 T + P T2, P = P P2, Q = Q Q2. Each tail is read before the
  // in-place result that grows over it is written: T2 goes into W before T
  // grows, and P2, Q2 are consumed before P, Q are overwritten.
  SmallInt& W = s.LeafW;
  MulSmallInt(s.Work, P, T2, W);
  MulSmallInt(s.Work, Q2, T, T);
  AddSmallInt(T, W, T);
  MulSmallInt(s.Work, P, P2, W);
  CopySmallInt(W, P);
  MulSmallInt(s.Work, Q, Q2, W);
  CopySmallInt(W, Q);
}

namespace {
double LnTOverQ(const SeriesConstants& c, double b);

// Levels of the splitting, from the top of a range, whose two halves run
// at once: eight ranges or more per thread below them, so that unequal
// ranges still keep every thread busy.
int32_t TaskLevels(int32_t threads) {
  int32_t levels = 3;
  for (int32_t t = 1; t < threads; t *= 2) levels++;
  return levels;
}

// At least the limbs that P, T or Q of (a, b] take: ln Q is the sum of ln
// q(k) = ln Q0 + 3 ln k, the latter summed through the log-gamma function
// (with a margin far above its rounding), so that ranges at the start of
// the series are not charged their last term's size for every term; P stays
// below Q and |T| / Q is bounded. A limb for the sign of a negative T and
// one for the rounding down.
int64_t RangeLimbs(const SeriesConstants& c, double a, double b) {
  int sign = 0;
  const double lnQ = 3.0 * (lgamma_r(b + 1.0, &sign) - lgamma_r(a + 1.0, &sign)) + (b - a) * std::log(c.Q0);
  const double ln = lnQ + LnTOverQ(c, b);
  return int64_t((ln * (1.0 + 1e-12) + 1e-3) / std::log(1e12)) + 2;
}

bool IsLeaf(const SeriesContext& s, double a, double b) { return b - a <= s.BigLeafTerms || b - a <= 1; }

// The limbs from their first that the P, T, Q of (a, b] need while it is
// summed with `levels` levels of halves at once. Such a range keeps its
// second half past the room of its first (neither knows the other's size
// in advance); below those levels each second half starts right after the
// first half's value, as the merges grow over both: per level at most the
// three limbs by which the bounds of two halves exceed that of the whole.
int64_t RoomLimbs(const SeriesContext& s, double a, double b, int32_t levels) {
  if (levels == 0 || IsLeaf(s, a, b)) {
    int64_t depth = 0;
    for (double n = b - a; n > s.BigLeafTerms && n > 1; n = std::ceil(n / 2)) depth++;
    return RangeLimbs(SeriesOf(s.Formula), a, b) + 3 * depth + 16;
  }
  const double m = std::floor((a + b) / 2);
  return RoomLimbs(s, a, m, levels - 1) + RoomLimbs(s, m, b, levels - 1) + 1;
}

// The transform length of the merge of (a, b]'s halves (0 for a leaf), from
// the bounds of their numbers, and the doubles of each work buffer it takes:
// two spectra of 2L + C doubles, the second T doubles past the first's 2L.
int32_t MergeLength(const SeriesContext& s, double a, double b) {
  if (IsLeaf(s, a, b)) return 0;
  const SeriesConstants& c = SeriesOf(s.Formula);
  const double m = std::floor((a + b) / 2);
  return Upper2Power(3 * std::max(RangeLimbs(c, a, m), RangeLimbs(c, m, b)), int64_t(1) << 40);
}

int64_t MergeBufferDoubles(int32_t L, int32_t T) {
  if (L == 0) return 0;
  int32_t R = 0, C = 0;
  FFTShape(L, R, C);
  return 4 * int64_t(L) + T + C;
}

// A workspace for merges up to length L on the doubles of w's buffers from
// `from` on (each start moved to a cache line, as the workspaces' own are):
// two ranges summed at once share the buffers of their parent's merge, which
// waits for both. It owns nothing and has no product scratch or fault hook.
FFTWorkspace WorkspaceWithin(const FFTWorkspace& w, int64_t from, int32_t L) {
  auto line = [](double* p) {
    return reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t(63));
  };
  FFTWorkspace part = w;
  part.N = L > 0 ? 2 * L : w.N;
  part.BufferA = line(w.BufferA + from);
  part.BufferB = line(w.BufferB + from);
  part.MulScratch = nullptr;
  part.CacheLength = 0;
  part.CacheDigits = nullptr;
  part.CacheNTTFactor = nullptr;
  for (void*& block : part.Blocks) block = nullptr;
  // A test's fault hook counts the products of its workspace one at a time:
  // the parts, whose merges run at once, leave it out.
  part.ProductFault = nullptr;
  return part;
}

// What the ranges summed at once share: the leaf numbers of each thread slot
// (a leaf starts no parallel work, so no two running leaves hold one slot).
struct SplitTasks {
  std::vector<SeriesContext>* Leaves = nullptr;
};

void SplitBig(FFTWorkspace& w, int64_t room, SeriesContext& s, double a, double b, BigInt& P, BigInt& T, BigInt& Q,
              bool needP, int32_t levels, const SplitTasks& tasks);

// The merge of the halves held in P, T, Q and their tails P2, T2, Q2.
// T = Q2 T + P T2, Q = Q2 Q and P = P P2 with one inverse transform for T:
// every factor is transformed before an output is written, so the results
// may grow over the tails that hold the second half.
void MergeHalves(FFTWorkspace& w, BigInt& P, BigInt& T, BigInt& Q, BigInt& P2, BigInt& T2, BigInt& Q2, bool needP) {
  TwoMulBigInt(w, Q2, P, T, T2, Q, needP ? &P2 : nullptr, T, Q, needP ? &P : nullptr);
}

// The halves of (a, b] at once, when the numbers and w's buffers (room
// doubles each) hold both: the first in the lower limbs and buffers, the
// second past the first's room. Every range is summed by the same
// operations as one after the other, so the result is the same.
bool SplitAtOnce(FFTWorkspace& w, int64_t room, SeriesContext& s, double a, double m, double b, BigInt& P, BigInt& T,
                 BigInt& Q, bool needP, int32_t levels, const SplitTasks& tasks) {
  const int64_t first = RoomLimbs(s, a, m, levels - 1);
  const int64_t limbs = std::min({P._Alloc, T._Alloc, Q._Alloc});
  if (first + RoomLimbs(s, m, b, levels - 1) + 1 > limbs) return false;
  const int32_t L1 = MergeLength(s, a, m), L2 = MergeLength(s, m, b);
  const int64_t need1 = MergeBufferDoubles(L1, w.T) + 8, need2 = MergeBufferDoubles(L2, w.T) + 8;
  if (need1 + need2 > room) return false;
  // The buffers' spare doubles shared in proportion, for the halves' own halves.
  const int64_t room1 = need1 + (room - need1 - need2) * need1 / (need1 + need2);
  FFTWorkspace w1 = WorkspaceWithin(w, 0, L1), w2 = WorkspaceWithin(w, room1, L2);
  BigInt P1 = P, T1 = T, Q1 = Q;
  for (BigInt* x : {&P1, &T1, &Q1}) x->_Alloc = int32_t(first);
  BigInt P2 = LimbsFrom(P, first), T2 = LimbsFrom(T, first), Q2 = LimbsFrom(Q, first);
  // While one half waits for the other, its thread may sum any other range.
  ParallelInvokeOpen([&] { SplitBig(w1, room1, s, a, m, P1, T1, Q1, true, levels - 1, tasks); },
                 [&] { SplitBig(w2, room - room1, s, m, b, P2, T2, Q2, needP, levels - 1, tasks); });
  for (auto [x, half] : {std::pair{&P, &P1}, std::pair{&T, &T1}, std::pair{&Q, &Q1}}) {
    x->_N = half->_N;
    x->_Offset = half->_Offset;
  }
  MergeHalves(w, P, T, Q, P2, T2, Q2, needP);
  return true;
}

// levels: the levels from this range down whose halves may run at once
// (tasks.Leaves set when levels > 0 anywhere in the split).
void SplitBig(FFTWorkspace& w, int64_t room, SeriesContext& s, double a, double b, BigInt& P, BigInt& T, BigInt& Q,
              bool needP, int32_t levels, const SplitTasks& tasks) {
  if (IsLeaf(s, a, b)) {
    SeriesContext& leaf = tasks.Leaves != nullptr ? (*tasks.Leaves)[size_t(WorkerIndex())] : s;
    SplitSeriesSmall(leaf, a, b, leaf.LeafP, leaf.LeafT, leaf.LeafQ);
    SmallIntToBigInt(leaf.LeafP, P);  // always: the caller's merge may read it
    SmallIntToBigInt(leaf.LeafT, T);
    SmallIntToBigInt(leaf.LeafQ, Q);
    return;
  }
  const double m = std::floor((a + b) / 2);
  if (levels > 0 && SplitAtOnce(w, room, s, a, m, b, P, T, Q, needP, levels, tasks)) return;
  const int32_t below = levels > 0 ? levels - 1 : 0;
  SplitBig(w, room, s, a, m, P, T, Q, true, below, tasks);
  BigInt P2 = Tail(P), T2 = Tail(T), Q2 = Tail(Q);
  SplitBig(w, room, s, m, b, P2, T2, Q2, needP, below, tasks);
  MergeHalves(w, P, T, Q, P2, T2, Q2, needP);
}
}  // namespace

int32_t SeriesSpareLimbs(int32_t threads) {
  if (threads <= 1) return 0;
  // Each range below the levels of halves at once keeps the room of its
  // deepest splitting (three limbs a level for some 20 levels, and 16) and
  // a limb or two of rounding beside the bound of its numbers.
  return 96 << TaskLevels(threads);
}

int64_t SeriesTaskBytes(int32_t threads) {
  if (threads <= 1) return 0;
  // The leaf numbers of each further thread slot (four SmallInt of at most
  // 950 limbs, and the scratch of their products), and the spare limbs of
  // the six numbers of a step (its P, T, Q, the accumulated T and Q, and
  // the number whose block the accumulated Q takes in turn).
  const int64_t leaves = 4 * 8 * 1024 + 8 * 4096;
  return int64_t(threads - 1) * leaves + 6 * 8 * int64_t(SeriesSpareLimbs(threads));
}

void SplitSeriesBig(FFTWorkspace& w, SeriesContext& s, double a, double b, BigInt& P, BigInt& T, BigInt& Q,
                    bool needP) {
  const int32_t threads = ThreadCount();
  if (threads > 1 && FFTServesThreads(*w.Tables) && !IsLeaf(s, a, b)) {
    std::vector<SeriesContext> leaves(static_cast<size_t>(threads));
    for (SeriesContext& leaf : leaves) CopySeriesContext(s, leaf);
    SplitBig(w, FFTWorkBufferDoubles(w), s, a, b, P, T, Q, needP, TaskLevels(threads), SplitTasks{&leaves});
    for (SeriesContext& leaf : leaves) FreeSeriesContext(leaf);
    return;
  }
  SplitBig(w, FFTWorkBufferDoubles(w), s, a, b, P, T, Q, needP, 0, SplitTasks{});
}

namespace {
// The range (a, b] merged with (b, c]: T = Q2 T1 + P1 T2, as the splitting
// merges ranges (exact, so the same residues).
SeriesResidues MergeResidues(const SeriesResidues& low, const SeriesResidues& high) {
  return {MulResidue(low.P, high.P), MulResidue(low.Q, high.Q),
          AddResidue(MulResidue(high.Q, low.T), MulResidue(low.P, high.T))};
}

SeriesResidues ResiduesOfTermRun(int32_t formula, int64_t a, int64_t b) {
  // The terms of SeriesLeaf: p(k) = (U k - V)(2k - 1)(U k - 1), q(k) = Q0 k^3,
  // a(k) = A0 + A1 k; alternating terms: odd ones add. Every constant is an
  // integer held exactly in its double.
  const SeriesConstants& c = SeriesOf(formula);
  const uint64_t U = uint64_t(c.U), V = uint64_t(c.V), Q0 = uint64_t(c.Q0);
  const uint64_t A0 = uint64_t(c.A0), A1 = uint64_t(c.A1);
  // The range so far, r, merged with the single term (i - 1, i], whose P,
  // Q, T are p, q and +-a(i) p: T = q T + P (+-a(i) p), P = P p, Q = Q q.
  auto add = [&](SeriesResidues& r, int64_t i) {
    const uint64_t k = uint64_t(i);  // below 2^31: every factor below 2^61
    const uint64_t p = MulResidue(MulResidue(U * k - V, 2 * k - 1), U * k - 1);
    const uint64_t q = MulResidue(Q0, MulResidue(k * k, k));
    const uint64_t f = A0 + A1 * k;
    const uint64_t t = MulResidue(r.P, MulResidue(f, p));
    r.T = MulResidue(q, r.T);
    r.T = (!c.Alternating || (i & 1) == 1) ? AddResidue(r.T, t) : SubResidue(r.T, t);
    r.P = MulResidue(r.P, p);
    r.Q = MulResidue(r.Q, q);
  };
  // Four parts of the range at once, each a chain of its own (the chains of
  // one would keep the processor waiting on each multiplication), merged in
  // order; the terms past four equal parts go to the last.
  const int64_t part = (b - a) / 4;
  SeriesResidues r[4];
  for (int64_t j = 1; j <= part; j++) {
    add(r[0], a + j);
    add(r[1], a + part + j);
    add(r[2], a + 2 * part + j);
    add(r[3], a + 3 * part + j);
  }
  for (int64_t i = a + 4 * part + 1; i <= b; i++) add(r[3], i);
  return MergeResidues(MergeResidues(r[0], r[1]), MergeResidues(r[2], r[3]));
}

// Terms per block of a long range's residues.
constexpr int64_t kResidueTerms = 1 << 15;
}  // namespace

SeriesResidues SeriesResiduesOfTerms(int32_t formula, int64_t a, int64_t b) {
  if (!ChecksBuiltIn) return SeriesResidues{0, 0, 0};
  if (b - a <= 2 * kResidueTerms || ThreadCount() == 1) return ResiduesOfTermRun(formula, a, b);
  // Blocks of terms, possibly at once, merged in order as the splitting
  // merges ranges (T = Q2 T1 + P1 T2): exact, so the same residues.
  std::vector<SeriesResidues> blocks(size_t((b - a + kResidueTerms - 1) / kResidueTerms));
  ParallelBlocks(a, b, kResidueTerms, [&](int64_t first, int64_t last) {
    blocks[size_t((first - a) / kResidueTerms)] = ResiduesOfTermRun(formula, first, last);
  });
  SeriesResidues r = blocks[0];
  for (size_t k = 1; k < blocks.size(); k++) r = MergeResidues(r, blocks[k]);
  return r;
}

bool SeriesNumbersMatch(const SeriesResidues& terms, const BigInt& P, const BigInt& T, const BigInt& Q, bool checkP) {
  return ResidueOfBigInt(T) == terms.T && ResidueOfBigInt(Q) == terms.Q && (!checkP || ResidueOfBigInt(P) == terms.P);
}

void SeriesCheckFailed(double a, double b) {
  FatalError("ERROR, the series numbers of the terms %.0lf to %.0lf failed their check twice", a + 1, b);
}

void WarnSeriesCheckFailed(double a, double b) {
  std::printf("\nWARNING, the series numbers of the terms %.0lf to %.0lf failed their check: summed again\n", a + 1, b);
  std::fflush(stdout);
}

SeriesResidues CheckedSplitSeriesBig(FFTWorkspace& w, SeriesContext& s, double a, double b, BigInt& P, BigInt& T,
                                     BigInt& Q, bool needP) {
  const SeriesResidues terms = SeriesResiduesOfTerms(s.Formula, int64_t(a), int64_t(b));
  for (int attempt = 0;; attempt++) {
    SplitSeriesBig(w, s, a, b, P, T, Q, needP);
    if (SeriesNumbersMatch(terms, P, T, Q, needP)) return terms;
    if (attempt == 1) SeriesCheckFailed(a, b);
    WarnSeriesCheckFailed(a, b);
  }
}

namespace {
// Natural log of q(k) and a bound on ln(T(a, b) / Q(a, b)): |T| is at most
// Q(a, b) times f(b) times the sum of rho^j, rho the largest p(k)/q(k).
double LnQ(const SeriesConstants& c, double k) { return 3.0 * std::log(k) + std::log(c.Q0); }
double LnTOverQ(const SeriesConstants& c, double b) {
  const double rho = c.PMax / c.Q0;
  const double f = c.A0 + c.A1 * b;
  const double bound = std::log(f * rho / (1.0 - rho));
  return bound > 0.0 ? bound : 0.0;
}

// ln Q(a, b), from the sum of ln q(k) in order. The sizes of a run's steps
// take a logarithm for every term of the series, millions of them before
// the series starts: the terms of a window are formed at once in blocks
// (each the double that LnQ gives), then added in turn, the same sum.
double LnQSum(const SeriesConstants& c, int32_t a, int32_t b) {
  constexpr int64_t window = 1 << 16, block = 1 << 12;
  std::vector<double> terms;
  double size = 0.0;
  for (int64_t from = int64_t(a) + 1; from <= b; from += window) {
    terms.resize(size_t(std::min(window, int64_t(b) + 1 - from)));
    ParallelBlocks(0, int64_t(terms.size()), block, [&](int64_t first, int64_t last) {
      for (int64_t i = first; i < last; i++) terms[size_t(i)] = LnQ(c, double(from + i));
    });
    for (const double term : terms) size += term;
  }
  return size;
}

// Whether SplitSeriesBig can sum the step (a, b] into numbers of N/3 limbs
// (which the products that merge it need) and, when it is longer than a leaf,
// merge its two halves with TwoMulBigInt, whose factors take at most
// (N/2)/3 limbs each. Sizes are those of the larger of Q and |T|.
bool StepFits(const SeriesContext& s, int32_t N, int32_t a, int32_t b) {
  const SeriesConstants& c = SeriesOf(s.Formula);
  // x needs floor(ln x / ln 10^12) + 1 limbs; a hair of room covers the
  // rounding of the sums of logarithms. The Chudnovsky T alternates in sign,
  // and a negative BigInt carries a top limb of -1 above its magnitude: that
  // limb is kept free, or the merge of the smallest FFT sizes overflows.
  const double limb = std::log(1e12), slack = 1e-6;
  const int32_t signLimb = s.Formula == 0 ? 1 : 0;
  auto fits = [&](double lnSize, int32_t limbs) { return lnSize + slack < limb * (limbs - signLimb); };
  const int32_t m = int32_t(std::floor((double(a) + double(b)) / 2));
  const double low = LnQSum(c, a, m), high = LnQSum(c, m, b);
  if (!fits(low + high + LnTOverQ(c, double(b)), N / 3)) return false;
  if (b - a <= s.BigLeafTerms) return true;
  const int32_t half = (N / 2) / 3;
  return fits(low + LnTOverQ(c, double(m)), half) && fits(high + LnTOverQ(c, double(b)), half);
}

// The size estimate of the schedule uses the size constant c, which for the
// Ramanujan series is a little below ln 3073907232, and a step of an odd
// number of terms gives its upper half the extra, larger, term: near the end
// of the series a step can come out too large by a limb for its merge. Such
// a step is cut in two at its middle; a schedule without one is unchanged.
void CutOversizedSteps(const SeriesContext& series, int32_t N, std::vector<int32_t>& s) {
  for (size_t k = 0; k + 1 < s.size();) {
    const int32_t a = s[k], b = s[k + 1];
    if (b - a >= 2 && !StepFits(series, N, a, b)) {
      s.insert(s.begin() + std::ptrdiff_t(k) + 1, int32_t(std::floor((double(a) + double(b)) / 2)));
      continue;  // check the lower piece again, then the upper one
    }
    k++;
  }
}
}  // namespace

int32_t SeriesSchedule(const SeriesContext& series, int32_t N, int32_t nterms, double c,
                       std::vector<int32_t>& breakpoints) {
  const double g = 3.0 * std::log(double(nterms)) + c;
  const double h = std::log(1e12) * double(N / 3);  // the size of N/3 limbs
  int32_t l = int32_t(h / g);                        // the shortest step
  if (l < 1) l = 1;
  const double w = g * (std::trunc(std::log2(double(l))) + 2.0);  // a margin
  breakpoints.assign(size_t(nterms / l) + 3, 0);

  // Steps grow a term at a time while the estimated size of their Q leaves
  // room: the early terms are smaller than the largest one.
  double s = 0.0;
  int32_t i = 0;
  while (s < nterms) {
    const double sl = s + l, sh = s + l / 2.0;
    double E = 6.0 * (sl * std::log(sl) - sh * std::log(sh)) + (c + 1.0) * l;
    s += l;
    while (E + w < h) {
      E += 3.0 * std::log(s) + c + 1.0;
      s += 1.0;
    }
    if (size_t(i + 1) >= breakpoints.size()) breakpoints.resize(size_t(i) + 2, 0);
    breakpoints[size_t(i) + 1] = int32_t(s);
    i++;
  }
  breakpoints[0] = 0;

  // Keep the first half of the grown steps; beyond it steps of the shortest
  // length, which hold l terms of the largest size each.
  int32_t j = i / 2 + 1;
  if (breakpoints[size_t(j)] < nterms) {
    const int32_t from = breakpoints[size_t(j)];
    for (int32_t t = 1;; t++) {
      if (size_t(j + 1) >= breakpoints.size()) breakpoints.resize(size_t(j) + 2, 0);
      breakpoints[size_t(++j)] = from + t * l;
      if (breakpoints[size_t(j)] >= nterms) break;
    }
  }
  breakpoints.resize(size_t(j) + 1);
  breakpoints[size_t(j)] = nterms;
  CutOversizedSteps(series, N, breakpoints);
  return int32_t(breakpoints.size()) - 2;
}
