#include "constants/series.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <mutex>

#include "bignum/bigint_multiply.h"
#include "runtime/parallel.h"
#include "bignum/residue_check.h"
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

BigInt Tail(const BigInt& x) {
  BigInt t;
  t._Digits = x._Digits + x._N;
  t._Alloc = x._Alloc - x._N;
  t._N = 0;
  t._Offset = 0;
  t._Block = x._Block;
  return t;
}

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

// Ranges whose P, T, Q take at most this many limbs are summed by tasks: the
// products above them are long enough for the parallel transforms, those
// below are not. The tasks' workspaces, sized for these ranges, stay small
// beside the step's numbers.
constexpr int32_t kTaskRangeLimbs = 1 << 14;

// At least the limbs that P, T or Q of (a, b] take: every q(k) of the range
// is at most q(b), and |T| / Q is bounded.
int32_t RangeLimbBound(const SeriesConstants& c, double a, double b) {
  const double lnQ = (b - a) * (3.0 * std::log(b) + std::log(c.Q0));
  return int32_t((lnQ + LnTOverQ(c, b)) / std::log(1e12)) + 2;
}

// Levels of the splitting below a task range that run as tasks: four ranges
// or more per thread, so that unequal ranges still keep every thread busy.
int32_t TaskLevels(int32_t threads) {
  int32_t levels = 2;
  for (int32_t t = 1; t < threads; t *= 2) levels++;
  return levels;
}

// What the task of a second half works in: a workspace for transforms up
// to Length, its leaf numbers and its P, T, Q of Capacity limbs.
struct TaskRoom {
  int32_t Length = 0, Capacity = 0;
  FFTWorkspace Work;
  SeriesContext Series;
  BigInt P, T, Q;
};

// The rooms of one SplitSeriesBig, made when a task first needs one of its
// size and handed from task to task afterwards, so that the many small
// ranges of a step do not each allocate and free. Sizes are powers of two.
class TaskRooms {
 public:
  explicit TaskRooms(const FFTTables& tables, const SeriesContext& series) : tables_(tables), series_(series) {}
  TaskRooms(const TaskRooms&) = delete;
  TaskRooms& operator=(const TaskRooms&) = delete;
  ~TaskRooms() {
    for (TaskRoom* room : free_) {
      FreeFFTWorkspace(room->Work);
      FreeSeriesContext(room->Series);
      for (BigInt* x : {&room->P, &room->T, &room->Q}) std::free(x->_Block);
      delete room;
    }
  }
  TaskRoom* Take(int32_t length, int32_t capacity) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      for (size_t i = 0; i < free_.size(); i++) {
        if (free_[i]->Length == length && free_[i]->Capacity == capacity) {
          TaskRoom* room = free_[i];
          free_.erase(free_.begin() + std::ptrdiff_t(i));
          return room;
        }
      }
    }
    TaskRoom* room = new TaskRoom;
    room->Length = length;
    room->Capacity = capacity;
    NewFFTWorkspace(tables_, room->Work, length);
    CopySeriesContext(series_, room->Series);
    for (BigInt* x : {&room->P, &room->T, &room->Q}) NewBigInt(*x, capacity);
    return room;
  }
  void Give(TaskRoom* room) {
    // No product of the series reads the transform cache; it is cleared all the same.
    room->Work.CacheLength = 0;
    room->Work.CacheDigits = nullptr;
    std::lock_guard<std::mutex> hold(lock_);
    free_.push_back(room);
  }

 private:
  const FFTTables& tables_;
  const SeriesContext& series_;
  std::mutex lock_;
  std::vector<TaskRoom*> free_;
};

void SplitBig(FFTWorkspace& w, SeriesContext& s, double a, double b, BigInt& P, BigInt& T, BigInt& Q, bool needP,
              int32_t taskLevels, TaskRooms& rooms);

// SplitSeriesBig of (a, b] with its halves at once, down taskLevels levels:
// the first half in w, s and the caller's numbers, the second in a room of
// its own, sized for its range; the merge as in SplitSeriesBig. Every range
// is summed by the same operations as without threads, so the result is the
// same.
void SplitInTasks(FFTWorkspace& w, SeriesContext& s, double a, double b, BigInt& P, BigInt& T, BigInt& Q,
                  bool needP, int32_t taskLevels, TaskRooms& rooms) {
  const SeriesConstants& c = SeriesOf(s.Formula);
  const double m = std::floor((a + b) / 2);
  // Room for the second half and for the tails its own splitting uses; its
  // merge multiplies the numbers of its halves.
  const double m2 = std::floor((m + b) / 2);
  const int64_t limbs = RangeLimbBound(c, m, b), unlimited = int64_t(1) << 40;
  const int64_t halves = std::max(RangeLimbBound(c, m, m2), RangeLimbBound(c, m2, b));
  const int32_t capacity = Upper2Power(limbs + 3 * int64_t(std::log2(b - m + 2)) + 16, unlimited);
  const int32_t length = int32_t(std::min<int64_t>(w.N, 2 * int64_t(Upper2Power(3 * halves, unlimited))));
  TaskRoom* room = rooms.Take(length, capacity);
  BigInt &P2 = room->P, &T2 = room->T, &Q2 = room->Q;
  ParallelInvoke([&] { SplitBig(w, s, a, m, P, T, Q, true, taskLevels - 1, rooms); },
                 [&] { SplitBig(room->Work, room->Series, m, b, P2, T2, Q2, needP, taskLevels - 1, rooms); });
  TwoMulBigInt(w, Q2, P, T, T2, Q, needP ? &P2 : nullptr, T, Q, needP ? &P : nullptr);
  rooms.Give(room);
}

// taskLevels < 0: no task has started yet; 0: inside the last level of tasks.
void SplitBig(FFTWorkspace& w, SeriesContext& s, double a, double b, BigInt& P, BigInt& T, BigInt& Q, bool needP,
              int32_t taskLevels, TaskRooms& rooms) {
  if (b - a <= s.BigLeafTerms || b - a <= 1) {
    SplitSeriesSmall(s, a, b, s.LeafP, s.LeafT, s.LeafQ);
    SmallIntToBigInt(s.LeafP, P);  // always: the caller's merge may read it
    SmallIntToBigInt(s.LeafT, T);
    SmallIntToBigInt(s.LeafQ, Q);
    return;
  }
  if (taskLevels < 0 && ThreadCount() > 1 && FFTServesThreads(*w.Tables) &&
      RangeLimbBound(SeriesOf(s.Formula), a, b) <= kTaskRangeLimbs)
    taskLevels = TaskLevels(ThreadCount());
  if (taskLevels > 0) return SplitInTasks(w, s, a, b, P, T, Q, needP, taskLevels, rooms);
  const double m = std::floor((a + b) / 2);
  SplitBig(w, s, a, m, P, T, Q, true, taskLevels, rooms);
  BigInt P2 = Tail(P), T2 = Tail(T), Q2 = Tail(Q);
  SplitBig(w, s, m, b, P2, T2, Q2, needP, taskLevels, rooms);
  // T = Q2 T + P T2, Q = Q2 Q and P = P P2 with one inverse transform for T:
  // every factor is transformed before an output is written, so the results
  // may grow over the tails that hold the second half.
  TwoMulBigInt(w, Q2, P, T, T2, Q, needP ? &P2 : nullptr, T, Q, needP ? &P : nullptr);
}
}  // namespace

int64_t SeriesTaskBytes(int32_t threads, int32_t T) {
  if (threads <= 1) return 0;
  // Level d of the tasks holds 2^(d-1) rooms for second halves of at most
  // kTaskRangeLimbs / 2^d limbs (the bound has a limb or two of slack): a
  // workspace for their halves' merge (two buffers of 2 length + 2T
  // doubles, the small buffer and a third of a length of scratch) and P, T,
  // Q of twice their limbs at most, with their leaf numbers.
  int64_t bytes = 0;
  for (int32_t d = 1; d <= TaskLevels(threads); d++) {
    const int64_t limbs = kTaskRangeLimbs >> d, rooms = int64_t(1) << (d - 1);
    const int64_t length = 2 * int64_t(Upper2Power(3 * (limbs / 2 + 2), int64_t(1) << 40));
    const int64_t work = 8 * (2 * (2 * length + 2 * T) + 2 * T + length / 3);
    bytes += rooms * (work + 3 * 8 * 2 * (limbs + 64) + 4 * 8 * 4096);
  }
  return bytes;
}

void SplitSeriesBig(FFTWorkspace& w, SeriesContext& s, double a, double b, BigInt& P, BigInt& T, BigInt& Q,
                    bool needP) {
  TaskRooms rooms(*w.Tables, s);
  SplitBig(w, s, a, b, P, T, Q, needP, -1, rooms);
}

SeriesResidues SeriesResiduesOfTerms(int32_t formula, int64_t a, int64_t b) {
  // The terms of SeriesLeaf: p(k) = (U k - V)(2k - 1)(U k - 1), q(k) = Q0 k^3,
  // a(k) = A0 + A1 k; alternating terms: odd ones add. Every constant is an
  // integer held exactly in its double.
  const SeriesConstants& c = SeriesOf(formula);
  const uint64_t U = uint64_t(c.U), V = uint64_t(c.V), Q0 = uint64_t(c.Q0);
  const uint64_t A0 = uint64_t(c.A0), A1 = uint64_t(c.A1);
  SeriesResidues r;
  for (int64_t i = a + 1; i <= b; i++) {
    const uint64_t k = uint64_t(i);  // below 2^31: every factor below 2^61
    const uint64_t p = MulResidue(MulResidue(U * k - V, 2 * k - 1), U * k - 1);
    const uint64_t q = MulResidue(Q0, MulResidue(k * k, k));
    const uint64_t f = A0 + A1 * k;
    // The range so far merged with the single term (k - 1, k], whose P, Q, T
    // are p, q and +-a(k) p: T = q T + P (+-a(k) p), P = P p, Q = Q q.
    const uint64_t t = MulResidue(r.P, MulResidue(f, p));
    r.T = MulResidue(q, r.T);
    r.T = (!c.Alternating || (i & 1) == 1) ? AddResidue(r.T, t) : SubResidue(r.T, t);
    r.P = MulResidue(r.P, p);
    r.Q = MulResidue(r.Q, q);
  }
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

void CheckedSplitSeriesBig(FFTWorkspace& w, SeriesContext& s, double a, double b, BigInt& P, BigInt& T, BigInt& Q,
                           bool needP) {
  const SeriesResidues terms = SeriesResiduesOfTerms(s.Formula, int64_t(a), int64_t(b));
  for (int attempt = 0;; attempt++) {
    SplitSeriesBig(w, s, a, b, P, T, Q, needP);
    if (SeriesNumbersMatch(terms, P, T, Q, needP)) return;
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

// ln Q(a, b), from the sum of ln q(k).
double LnQSum(const SeriesConstants& c, int32_t a, int32_t b) {
  double size = 0.0;
  for (int32_t k = a + 1; k <= b; k++) size += LnQ(c, double(k));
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
