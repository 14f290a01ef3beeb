#include "constants/hypergeometric.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "bignum/bigint_multiply.h"
#include "bignum/bigint_newton.h"
#include "bignum/carry_pass.h"
#include "bignum/limb_loops.h"
#include "bignum/smallint.h"
#include "fft/fft.h"
#include "runtime/runtime.h"

namespace {
const double Ln10 = std::log(10.0);

double DigitsOf(const SeriesFactors& f) {
  double d = 0;
  for (int k = 0; k < f.count; k++) d += std::log10(f.f[k]);
  return d;
}

int PolynomialDegree(const HypergeometricSeries& s) {
  int d = 5;
  while (d > 0 && s.a[d] == 0) d--;
  return d;
}
// a(m) by Horner's rule from a degree the caller may have found once.
double PolynomialAt(const HypergeometricSeries& s, double m, int degree) {
  double v = 0;
  for (int k = degree; k >= 0; k--) v = v * m + s.a[k];
  return v;
}
double PolynomialAt(const HypergeometricSeries& s, double m) { return PolynomialAt(s, m, PolynomialDegree(s)); }

// T(a, b) of an alternating series carries the sign of its first term,
// (-1)^a: its terms fall in size, so the first outweighs the rest. The
// split keeps every number a magnitude, and a term, or the upper half of a
// range, whose sign is opposite to that of the range's first term is
// subtracted: never below zero, and no negative numbers in the products.
bool Opposite(const HypergeometricSeries& s, double distance) {
  // A whole distance below 2^31: its parity from the integer (the library
  // fmod, once a term, cost some 1% of a run).
  return s.alternating && (int64_t(distance) & 1) == 1;
}

// Decimal digits by which term a of the series is below its first.
double TermSmallness(const HypergeometricSeries& s, double a) {
  return s.factorialRatio ? std::lgamma(a + 1) / Ln10 : a * s.digitsPerTerm;
}

// The middle of (a, b]; for an alternating series at an even distance from
// a, so that both halves start with the same sign and the merges only add
// (ranges of fewer than four terms are leaves there).
double SplitPoint(const HypergeometricSeries& s, double a, double b) {
  if (!s.alternating) return std::floor((a + b) / 2);
  return a + 2 * std::floor((b - a) / 4);
}

// The factors of term j (m = j - 1): the first term has p = 1 and q = d.
SeriesFactors PFactors(const HypergeometricSeries& s, double j) {
  if (j == 1 || s.p == nullptr) return {};
  return s.p(j - 1);
}
SeriesFactors QFactors(const HypergeometricSeries& s, double j) {
  if (j == 1) return {1, {s.firstDenominator}};
  return s.q(j - 1);
}

// Products whose value stays below this are folded into one multiplier:
// LongShortMulSmallInt takes them exactly.
constexpr double FoldedFactorLimit = 1e15;

void SetSmall(SmallInt& x, double v);

// Calls use(m) for each multiplier of the factors folded below the limit,
// in order (none when every factor is 1).
template <class Use>
void ForEachFolded(const SeriesFactors& f, Use&& use) {
  double m = 1.0;
  for (int k = 0; k < f.count; k++) {
    if (m > 1.0 && m * f.f[k] > FoldedFactorLimit) {
      use(m);
      m = 1.0;
    }
    m *= f.f[k];
  }
  if (m != 1.0) use(m);
}

// The passes MultiplyByFactors makes over x for the factors.
int FoldedPasses(const SeriesFactors& f) {
  int passes = 0;
  ForEachFolded(f, [&](double) { passes++; });
  return passes;
}

// x times the factors, each folded multiplier one pass.
void MultiplyByFactors(SmallInt& x, const SeriesFactors& f) {
  ForEachFolded(f, [&](double m) { ShortMulSmallInt(x, m, x); });
}

// A whole number t below 2^53 as t = high 10^6 + low, 0 <= low < 10^6:
// the rounded quotient settled exactly (every product stays below 2^53).
inline void SplitAtBase(double t, double& low, double& high) {
  high = carry_pass::QuotientOf(t, SmallIntBase, 1e-6);
  low = t - high * SmallIntBase;
}

// x = v, a whole number below 2^53, split into limbs.
void SetSmall(SmallInt& x, double v) {
  int32_t n = 0;
  do SplitAtBase(v, x._Digits[n++], v);
  while (v > 0);
  x._N = n;
}

// The limbs a term's values (p(j), q(j), a(m): some fifty digits) may
// take while they are made.
constexpr int32_t TermValueLimbs = 24;

// x = x m + add for a multiplier below 10^15 and an addend below 10^12, on
// loose limbs: each of magnitude at most 1.01 10^6, of either sign. The
// values of one term are made so, a handful of limbs each: on numbers that
// short the SmallInt passes, each a call with a carry normalisation of its
// own, cost more than their arithmetic, and a carry chain from limb to limb
// is the longest path. With m = mh 10^6 + ml, column i is x_i ml +
// x_(i-1) mh, below 1.02 10^15 in magnitude; it splits exactly as r0 +
// B r1 + B^2 r2 by two nearest-integer quotients (|r0|, |r1| <= B / 2 +
// 1, |r2| <= 1100), and limb i takes r0 of its own column, r1 of the one
// below and r2 of the one below that: loose again, every limb on its own.
void MulAddLoose(SmallInt& x, double m, double add) {
  double mh = 0, ml = 0;
  SplitAtBase(m, ml, mh);
  const int32_t n = x._N;
  if (n + 3 > TermValueLimbs) FatalError("ERROR, a term value of more than %d limbs\n", int(TermValueLimbs));
  double* d = x._Digits;
  double r0[TermValueLimbs], r1[TermValueLimbs], r2[TermValueLimbs];
  const double inv = 1e-6, shift = carry_pass::RoundingShift;
  for (int32_t i = 0; i <= n; i++) {
    const double column = (i < n ? d[i] * ml : 0.0) + (i > 0 ? d[i - 1] * mh : 0.0) + (i == 0 ? add : 0.0);
    const double q1 = (column * inv + shift) - shift;
    r0[i] = column - q1 * SmallIntBase;
    r2[i] = (q1 * inv + shift) - shift;
    r1[i] = q1 - r2[i] * SmallIntBase;
  }
  for (int32_t i = 0; i <= n + 2; i++)
    d[i] = (i <= n ? r0[i] : 0.0) + (i >= 1 && i - 1 <= n ? r1[i - 1] : 0.0) + (i >= 2 ? r2[i - 2] : 0.0);
  int32_t top = n + 3;
  while (top > 1 && d[top - 1] == 0.0) top--;
  x._N = top;
}

// x = the product of the factors, folded as MultiplyByFactors folds them.
void FactorsValue(SmallInt& x, const SeriesFactors& f) {
  SetSmall(x, 1);
  bool first = true;
  ForEachFolded(f, [&](double m) {
    if (first)
      SetSmall(x, m);
    else
      MulAddLoose(x, m, 0);
    first = false;
  });
  UpdateSmallInt(x);
}

// Values of a(m) below this are formed in a double, exactly.
constexpr double ExactPolynomialLimit = 4e15;

// a(m) exactly: in a double while it stays below the limit, otherwise by
// Horner's rule on loose limbs, in m^2 on the pairs a(2k) + a(2k+1) m while
// m^2 and the top pair stay below 10^15 and the others below 10^12 (m below
// 3 10^7: zeta(3)'s fifth degree in two products), else in m.
void PolynomialValue(const HypergeometricSeries& s, double m, SmallInt& out) {
  const double value = PolynomialAt(s, m);
  if (value < ExactPolynomialLimit) {
    SetSmall(out, value);
    return;
  }
  const int degree = PolynomialDegree(s);
  const int top = degree / 2;
  const double square = m * m;
  auto pair = [&](int k) { return s.a[2 * k] + (2 * k + 1 <= degree ? s.a[2 * k + 1] * m : 0.0); };
  bool paired = square < FoldedFactorLimit && pair(top) < FoldedFactorLimit;
  for (int k = 0; k < top; k++) paired = paired && pair(k) < 1e12;
  if (paired) {
    SetSmall(out, pair(top));
    for (int k = top - 1; k >= 0; k--) MulAddLoose(out, square, pair(k));
  } else {
    SetSmall(out, s.a[degree]);
    for (int k = degree - 1; k >= 0; k--) MulAddLoose(out, m, s.a[k]);
  }
  UpdateSmallInt(out);
}

struct Triple {
  SmallInt P, Q, T;
};

// The SmallInt level of the split: one record per depth for the upper half
// of a range (the lower half is built in the caller's record), and two
// product scratch numbers.
class SmallSplit {
 public:
  SmallSplit(const HypergeometricSeries& s, int32_t leafTerms, int32_t capacity, int depth)
      : s_(s),
        leafTerms_(leafTerms),
        degree_(PolynomialDegree(s)),
        slots_(size_t(depth) + 2),
        leafFactors_(size_t(std::max(leafTerms, 3))),
        // Each term adds at most two limbs to either number, and the pass
        // writes two pairs above them.
        pairs_(2 * (2 * leafFactors_.size() + 4)) {
    for (Triple& t : slots_)
      for (SmallInt* x : {&t.P, &t.Q, &t.T}) NewSmallInt(*x, capacity);
    for (SmallInt* x : {&w_, &x_, &a_}) NewSmallInt(*x, capacity);
    for (SmallInt* x : {&qv_, &pv_}) NewSmallInt(*x, 24);
  }
  ~SmallSplit() {
    for (Triple& t : slots_)
      for (SmallInt* x : {&t.P, &t.Q, &t.T}) std::free(x->_Block);
    for (SmallInt* x : {&w_, &x_, &a_, &qv_, &pv_}) std::free(x->_Block);
  }
  SmallSplit(const SmallSplit&) = delete;
  SmallSplit& operator=(const SmallSplit&) = delete;

  // P, Q, T of the terms j = a + 1 .. b into the top record.
  Triple& Sum(double a, double b) {
    Split(a, b, 0, slots_.back());
    return slots_.back();
  }

 private:
  void Split(double a, double b, size_t depth, Triple& out) {
    if (b - a <= leafTerms_ || b - a <= 3) {
      Leaf(a, b, out);
      return;
    }
    const double m = SplitPoint(s_, a, b);
    Split(a, m, depth + 1, out);
    Triple& upper = slots_[depth];
    Split(m, b, depth + 1, upper);
    Merge(out, upper, Opposite(s_, m - a));
  }

  // Term by term: T(a, j) = T(a, j - 1) q(j) + a(j) P(a, j), the running P
  // and Q multiplied by the term's factors.
  void Leaf(double a, double b, Triple& out) {
    if (PairedLeaf(a, b, out)) return;
    const bool unitP = s_.p == nullptr;
    SetSmall(out.P, 1);
    SetSmall(out.Q, 1);
    SetSmall(out.T, 0);
    for (double j = a + 1; j <= b; j++) {
      const SeriesFactors q = QFactors(s_, j);
      if (unitP) PolynomialValue(s_, j - 1, a_);
      // With p = 1, a one-limb a(m) and one short factor (e's series) the
      // term is added in the pass that multiplies T.
      if (unitP && q.count == 1 && q.f[0] <= 1e9 && a_._N == 1 && !Opposite(s_, j - 1 - a)) {
        ShortMulAddSmallInt(out.T, q.f[0], a_._Digits[0], out.T);
        MultiplyByFactors(out.Q, q);
        continue;
      }
      // The first term of a leaf with p: T = a(m) P, P and Q its factors
      // (no passes over a 0 and two 1s).
      const bool first = !unitP && j == a + 1;
      // Factors that take three passes or more (zeta(3)'s fifth powers) are
      // multiplied out first, in a few limbs, and go in by one product
      // each: q(j) then serves both T and Q (measured, zeta(3) at 10^6
      // digits: some 2.5% faster).
      const bool qWhole = !first && !unitP && FoldedPasses(q) >= 3;
      if (qWhole) {
        FactorsValue(qv_, q);
        MulSmallInt(work_, out.T, qv_, out.T);
      } else if (!first) {
        MultiplyByFactors(out.T, q);
      }
      const SmallInt* term = &a_;
      if (!unitP) {
        const SeriesFactors pf = PFactors(s_, j);
        if (!first && FoldedPasses(pf) >= 3) {
          FactorsValue(pv_, pf);
          MulSmallInt(work_, out.P, pv_, out.P);
        } else if (first) {
          FactorsValue(out.P, pf);
        } else {
          MultiplyByFactors(out.P, pf);
        }
        // An a(m) below the folding limit goes in as a short multiplier.
        const double value = PolynomialAt(s_, j - 1, degree_);
        SmallInt& product = first ? out.T : w_;
        if (value == 1) {
          if (first) CopySmallInt(out.P, out.T);
          term = &out.P;
        } else {
          if (value < FoldedFactorLimit) {
            ShortMulSmallInt(out.P, value, product);
          } else {
            PolynomialValue(s_, j - 1, a_);
            MulSmallInt(work_, a_, out.P, product);
          }
          term = &w_;
        }
      }
      if (first) {
        FactorsValue(out.Q, q);
        continue;
      }
      if (Opposite(s_, j - 1 - a))
        SubstractSmallInt(out.T, *term, out.T);
      else
        AddSmallInt(out.T, *term, out.T);
      if (qWhole)
        MulSmallInt(work_, out.Q, qv_, out.Q);
      else
        MultiplyByFactors(out.Q, q);
    }
  }

  // With p = 1, every term added and one factor q(j) of at most 10^9 with
  // an a(m) below 10^6 (e's series) T and Q go side by side in loose limbs,
  // T = T q + a(m) and Q = Q q in one pass a term with no carry chain, and
  // are carried once at the end. False, with nothing done, for any other
  // range.
  bool PairedLeaf(double a, double b, Triple& out) {
    if (s_.p != nullptr || s_.alternating || b - a > double(leafFactors_.size())) return false;
    const int32_t terms = int32_t(b - a);
    for (int32_t k = 0; k < terms; k++) {
      const double j = a + 1 + k;
      const SeriesFactors q = QFactors(s_, j);
      const double value = PolynomialAt(s_, j - 1, degree_);
      if (q.count != 1 || q.f[0] < 1 || q.f[0] > 1e9 || value < 0 || value >= SmallIntBase) return false;
      leafFactors_[size_t(k)] = {q.f[0], value};
    }
    double* d = pairs_.data();
    d[0] = 0;  // T
    d[1] = 1;  // Q
    int32_t n = 1;
    for (int32_t k = 0; k < terms; k++) {
      PairedMulAddLoose(d, n, leafFactors_[size_t(k)].first, leafFactors_[size_t(k)].second);
      n += 2;
      while (n > 1 && d[2 * n - 2] == 0 && d[2 * n - 1] == 0) n--;
    }
    for (int32_t i = 0; i < n; i++) {
      out.T._Digits[i] = d[2 * i];
      out.Q._Digits[i] = d[2 * i + 1];
    }
    out.T._N = out.Q._N = n;
    UpdateSmallInt(out.T);
    UpdateSmallInt(out.Q);
    SetSmall(out.P, 1);
    return true;
  }

  // T = T1 Q2 + P1 T2, Q = Q1 Q2, P = P1 P2 into the lower record.
  void Merge(Triple& low, const Triple& up, bool opposite) {
    const bool unitP = s_.p == nullptr;
    MulSmallInt(work_, low.T, up.Q, w_);
    const SmallInt* second = &up.T;
    if (!unitP) {
      MulSmallInt(work_, low.P, up.T, x_);
      second = &x_;
    }
    if (opposite)
      SubstractSmallInt(w_, *second, low.T);
    else
      AddSmallInt(w_, *second, low.T);
    if (!unitP) {
      MulSmallInt(work_, low.P, up.P, w_);
      CopySmallInt(w_, low.P);
    }
    MulSmallInt(work_, low.Q, up.Q, w_);
    CopySmallInt(w_, low.Q);
  }

  const HypergeometricSeries& s_;
  const int32_t leafTerms_;
  const int degree_;  // of a(m), found once for the leaves
  std::vector<Triple> slots_;
  SmallInt w_, x_, a_;
  SmallInt qv_, pv_;  // a term's q(j) and p(j) multiplied out
  SmallIntWork work_;  // the products' scratch, kept from one to the next
  std::vector<std::pair<double, double>> leafFactors_;  // q(j) and a(m) of a paired leaf
  std::vector<double> pairs_;                            // its T and Q limbs side by side
};

struct Node {
  BigInt P, Q, T;
  bool hasP = false;
};

void FreeNode(Node& n) {
  for (BigInt* x : {&n.P, &n.Q, &n.T}) std::free(x->_Block);
  n = Node{};
}

void FromSmall(const SmallInt& s, BigInt& x) {
  NewWorkBigInt(x, (s._N + 1) / 2 + 2);
  SmallIntToBigInt(s, x);
  // A negative SmallInt may end in a top limb that joins the one below it
  // into a limb that is not yet normalised.
  UpdateBigInt(x);
}

// r = a b in full, r made here. One factor within a third of the FFT length
// takes MulBigInt (pieces of the other when it is longer); two longer ones
// take the sliced product, whose capacity then holds every limb.
// reuseFirst: a is the first factor of the previous product, unchanged.
void FullMul(FFTWorkspace& w, BigInt& a, BigInt& b, BigInt& r, bool reuseFirst = false) {
  // A few limbs beyond the product's own and its carry: the sum T of the
  // top merge, made in these limbs, then holds the quotient of the division.
  NewWorkBigInt(r, a._N + b._N + 4);
  if (3 * int64_t(std::min(a._N, b._N)) <= w.N)
    MulBigInt(w, a, b, r, reuseFirst);
  else
    TopMulBigInt(w, a, b, r, reuseFirst);
}

// Decimal digits of the products of p and of q over ranges of terms, from
// the factors' linear forms c1 i + c0: the sum of log10(c1 i + c0) over a
// run of i is a difference of log-gamma values. Unset (`known` false) for
// a series whose factors are not all linear and positive.
class FactorDigits {
 public:
  explicit FactorDigits(const HypergeometricSeries& s) : s_(s) {
    // With a divisor of the even terms the forms are those of the odd i.
    const double stride = s.evenDivisor == 1 ? 1 : 2;
    known_ = !s.factorialRatio && Linear(s.q, stride, q_) && (s.p == nullptr || Linear(s.p, stride, p_));
  }
  bool Known() const { return known_; }

  // Digits of P(a, b) and of Q(a, b) (terms j = a + 1 .. b, m = j - 1),
  // whichever is larger.
  double Of(double a, double b) const {
    double q = 0;
    double first = a + 1;
    if (a == 0) {
      q = std::log10(s_.firstDenominator);
      first = 2;
    }
    if (first > b) return q;
    // Both products lose the divisor once for every even i of the run.
    const double cancelled =
        s_.evenDivisor == 1 ? 0 : (std::floor((b - 1) / 2) - std::floor((first - 2) / 2)) * std::log10(s_.evenDivisor);
    q += Sum(q_, first - 1, b - 1) - cancelled;
    return s_.p == nullptr ? q : std::max(q, Sum(p_, first - 1, b - 1) - cancelled);
  }

 private:
  struct Forms {
    int count = 0;
    double c1[10] = {}, c0[10] = {};
  };

  // Factors that are c1 i + c0 at i = 1, 1 + stride, 1 + 2 stride and at a
  // far i of the same parity, and positive from i = 1 on.
  static bool Linear(SeriesFactors (*f)(double), double stride, Forms& forms) {
    const double farI = 1e6 + stride - 1;
    const SeriesFactors one = f(1), two = f(1 + stride), three = f(1 + 2 * stride), far = f(farI);
    if (one.count != two.count || one.count != three.count || one.count != far.count) return false;
    forms.count = one.count;
    for (int k = 0; k < one.count; k++) {
      const double c1 = (two.f[k] - one.f[k]) / stride, c0 = one.f[k] - c1;
      if (three.f[k] != c0 + (1 + 2 * stride) * c1 || far.f[k] != c0 + farI * c1 || one.f[k] <= 0 || c1 < 0)
        return false;
      forms.c1[k] = c1;
      forms.c0[k] = c0;
    }
    return true;
  }

  // sum over i = from .. to of the digits of the factors at i.
  static double Sum(const Forms& forms, double from, double to) {
    double digits = 0;
    const double n = to - from + 1;
    for (int k = 0; k < forms.count; k++) {
      const double c1 = forms.c1[k], c0 = forms.c0[k];
      if (c1 == 0) {
        digits += n * std::log10(c0);
      } else {
        // prod (c1 i + c0) = c1^n Gamma(to + 1 + r) / Gamma(from + r), r = c0 / c1.
        const double r = c0 / c1;
        digits += n * std::log10(c1) + (std::lgamma(to + 1 + r) - std::lgamma(from + r)) / Ln10;
      }
    }
    return digits;
  }

  const HypergeometricSeries& s_;
  bool known_ = false;
  Forms p_, q_;
};

class BigSplit {
 public:
  BigSplit(FFTWorkspace& w, const HypergeometricSeries& s, SmallSplit& small, int32_t leafTerms, int32_t limbs,
           double digits)
      : w_(w), s_(s), small_(small), leafTerms_(leafTerms), limbs_(limbs), digits_(digits), sizes_(s) {}

  // The two parts of the first split of (a, b], each merged but not with
  // the other, and whether the upper one is subtracted; false, with nothing
  // made, when (a, b] is a leaf.
  bool SplitParts(double a, double b, bool needP, Node& low, Node& up, bool& opposite) {
    if (b - a <= leafTerms_ || b - a <= 3) return false;
    const double m = s_.factorialRatio ? FactorialSplitPoint(a, b) : FittedSplitPoint(a, b);
    low = Split(a, m, true);
    up = Split(m, b, needP);
    opposite = Opposite(s_, m - a);
    return true;
  }

  // The merge of the parts that SplitParts(a, ...) made (spent), as Split
  // makes it.
  Node MergeParts(double a, double b, bool needP, Node& low, Node& up, bool opposite) {
    Node n;
    Merge(low, up, needP, opposite, KeptLimbs(b), n);
    FreeNode(low);
    FreeNode(up);
    Cut(n, a, b);
    return n;
  }

  Node Split(double a, double b, bool needP) {
    Node low, up;
    bool opposite = false;
    if (SplitParts(a, b, needP, low, up, opposite)) return MergeParts(a, b, needP, low, up, opposite);
    // A leaf.
    Node n;
    Triple& t = small_.Sum(a, b);
    FromSmall(t.T, n.T);
    FromSmall(t.Q, n.Q);
    if (s_.p != nullptr) {
      FromSmall(t.P, n.P);
      n.hasP = true;
    }
    Cut(n, a, b);
    return n;
  }

 private:
  // keepP: the limbs that the merged P keeps (Cut).
  void Merge(Node& low, Node& up, bool needP, bool opposite, int32_t keepP, Node& out) {
    const bool unitP = s_.p == nullptr;
    const bool formP = needP && !unitP;
    BigInt t1 = low.T, t2 = up.T, padded;
    if (!unitP && !opposite && MergesInOneTransform(w_.N, low, up, formP, t1, t2, padded)) {
      // T = Q2 T1 + P1 T2, Q = Q2 Q1, P = P1 P2 sharing the transforms.
      NewWorkBigInt(out.T, std::max(t1._N + up.Q._N, low.P._N + t2._N) + 2);
      NewWorkBigInt(out.Q, low.Q._N + up.Q._N + 2);
      if (formP) NewWorkBigInt(out.P, low.P._N + up.P._N + 2);
      TwoMulBigInt(w_, up.Q, low.P, t1, t2, low.Q, formP ? &up.P : nullptr, out.T, out.Q, formP ? &out.P : nullptr);
      out.T._Offset = up.Q._Offset + t1._Offset;
      out.Q._Offset = up.Q._Offset + low.Q._Offset;
      if (formP) out.P._Offset = low.P._Offset + up.P._Offset;
      out.hasP = formP;
      std::free(padded._Block);
      return;
    }
    // Q2 is the first factor of both products with it, so that the second
    // reuses its transform.
    BigInt left, right;
    FullMul(w_, up.Q, low.T, left);
    FullMul(w_, up.Q, low.Q, out.Q, true);
    if (unitP) {
      right = up.T;
    } else {
      FullMul(w_, low.P, up.T, right);
    }
    if (right._N < left._Alloc && right._N + right._Offset <= left._N + left._Offset) {
      // T2 (or P1 T2) goes into the product's own limbs: no third number
      // of T's length is made and touched.
      out.T = left;
      if (opposite)
        SubstractBigInt(out.T, right, out.T);
      else
        AddBigInt(out.T, right, out.T);
    } else {
      NewWorkBigInt(out.T, std::max(left._N, right._N) + 2);
      if (opposite)
        SubstractBigInt(left, right, out.T);
      else
        AddBigInt(left, right, out.T);
      std::free(left._Block);
    }
    if (!unitP) std::free(right._Block);
    if (formP) {
      // P1 was the first factor of the product just before. Of long
      // factors only the top limbs that the merged P keeps take part.
      BigInt p1 = TopView(low.P, keepP + 1), p2 = TopView(up.P, keepP + 1);
      FullMul(w_, p1, p2, out.P, p1._Digits == low.P._Digits);
      out.hasP = true;
    }
  }

  // T(a, b) / Q(a, b) enters the sum scaled by P(0, a) / Q(0, a), about
  // the size of term a: relative to the sum it needs only the digits the
  // term leaves, and so do its Q and T, whose errors reach the sum through
  // that factor alone. P(a, b) enters only as the factor of the ranges
  // from b on, P(a, b) T(b, c) in a merge and P(a, b) P(b, c) above it:
  // it needs only the digits that term b leaves. The first ranges keep
  // every limb.
  void Cut(Node& n, double a, double b) {
    const int32_t keep = KeptLimbs(a);
    for (BigInt* x : {&n.Q, &n.T})
      if (x->_Block != nullptr) KeepTopLimbs(*x, keep);
    if (n.P._Block != nullptr) KeepTopLimbs(n.P, KeptLimbs(b));
  }
  // A header of the top `keep` limbs of x (x itself when it has no more).
  static BigInt TopView(const BigInt& x, int32_t keep) {
    BigInt v = x;
    if (x._N <= keep) return v;
    const int32_t drop = x._N - keep;
    v._Digits += drop;
    v._N = keep;
    v._Alloc -= drop;
    v._Offset += drop;
    return v;
  }
  int32_t KeptLimbs(double a) const {
    const double smallness = TermSmallness(s_, a);
    const double needed = digits_ + 100 - smallness + std::log10(std::max(1.0, PolynomialAt(s_, a))) + 24;
    return int32_t(std::max(4.0, std::min(double(limbs_) + 2, std::floor(needed / 12) + 3)));
  }

  // The limbs of the numbers of the range (a, b] of a factorial-ratio
  // series: those of Q, which T does not outgrow by more than a limb, as
  // far as the cut keeps them.
  double FactorialRangeLimbs(double a, double b) const {
    return std::min((TermSmallness(s_, b) - TermSmallness(s_, a)) / 12 + 2, double(KeptLimbs(a)));
  }

  // Where to split (a, b] so that the merges fill their transforms: the
  // terms grow, so halves of equal size rather than of equal count. Halving
  // keeps the ratio of the numbers' limbs to the power-of-two transform
  // length the same at every depth, and at some precisions that ratio
  // leaves much of every transform empty. Such a range is split instead
  // into a lower part whose halves just fit the next shorter transform, so
  // that every merge below it runs nearly full, and the rest, whose own
  // splits follow the same rule; the products of the two parts take the
  // shorter part's transform with pieces of the longer one when the parts
  // are very unequal.
  double FactorialSplitPoint(double a, double b) const {
    const double half = SplitPoint(s_, a, b);
    const double limbs = FactorialRangeLimbs(a, b);
    int64_t length = 256;
    while (double(length) < 1.5 * limbs) length *= 2;
    // Else the lower part's halves within 97% of a third of half the length.
    const bool full = length > w_.N || 1.5 * limbs >= 0.85 * double(length);
    const double target = full ? limbs / 2 : 0.97 * double(length) / 3;
    double lo = a + 1, hi = b - 1;
    if (FactorialRangeLimbs(a, lo) > target || FactorialRangeLimbs(a, hi) <= target) return half;
    while (hi - lo > 1) {
      const double mid = std::floor((lo + hi) / 2);
      (FactorialRangeLimbs(a, mid) <= target ? lo : hi) = mid;
    }
    double m = lo;
    if (s_.alternating) m = a + 2 * std::floor((m - a) / 2);
    return m > a && m < b ? m : half;
  }

  // A bound of the limbs of the exact P, Q, T of (a, b]: T is below
  // (b - a) max a(m) prod max(p, q).
  double ExactLimbs(double a, double b) const {
    const double digits =
        sizes_.Of(a, b) + std::log10(std::max(1.0, PolynomialAt(s_, b))) + std::log10(b - a);
    return digits / 12 + 1;
  }
  // And after their cut.
  double RangeLimbs(double a, double b) const { return std::min(ExactLimbs(a, b), double(KeptLimbs(a))); }

  // A merge takes transforms of the power-of-two length that its longer
  // part sets, one third of it being the most limbs a factor may have; the
  // halves of a balanced split fill them anywhere from half to all. Where
  // a length's third lies between half and all of the range's limbs, the
  // lower part is given the terms that fill that third: its merge and
  // every merge below it then fill their transforms, and the upper part,
  // the rest, is no longer. A range cut to its precision (the top of the
  // sum) is split where both parts fit half the length that its halves
  // take, when some split does: a lower part that is not cut and the upper
  // part cut to the precision it needs. Balanced where the sizes are not
  // known, where no split fits better or where it merges product by product.
  double FittedSplitPoint(double a, double b) const {
    const double middle = SplitPoint(s_, a, b);
    if (!sizes_.Known()) return middle;
    const double whole = ExactLimbs(a, b);
    if (whole > KeptLimbs(a)) {
      const double longer = std::max(RangeLimbs(a, middle), RangeLimbs(middle, b));
      if (3 * longer > w_.N) return middle;
      const double target = Third(Upper2Power(int64_t(3 * longer) + 1, w_.N) / 2);
      const double first = a + (s_.alternating ? 2 : 1);
      if (first >= b || ExactLimbs(a, first) > target) return middle;
      const double m = LastFitting(a, b, first, target);
      return RangeLimbs(m, b) <= target ? m : middle;
    }
    if (3 * whole > w_.N) return middle;
    const double target = Third(Upper2Power(int64_t(3 * whole) + 1, w_.N) / 2);
    if (2 * target < whole || ExactLimbs(a, middle) > target) return middle;
    return LastFitting(a, b, middle, target);
  }

  // The most limbs of a factor of a transform of that length, less the
  // room for the size bound.
  static double Third(int32_t length) { return std::floor(length / 3.0 * (1 - FitMargin)) - 1; }

  // The last split point from `from` on (which fits) before b whose lower
  // part (a, m], exact, has at most `target` limbs.
  double LastFitting(double a, double b, double from, double target) const {
    // Steps of two terms for an alternating series, so that both parts
    // start with the same sign.
    const double step = s_.alternating ? 2 : 1;
    double lo = from, hi = b - std::fmod(b - a, step);
    if (hi >= b) hi -= step;
    if (hi <= lo) return from;
    if (ExactLimbs(a, hi) <= target) return hi;
    while (hi - lo > step) {
      double mid = lo + step * std::floor((hi - lo) / (2 * step));
      if (mid <= lo) mid = lo + step;
      (ExactLimbs(a, mid) <= target ? lo : hi) = mid;
    }
    return lo;
  }
  // The room, relative to a third of the length, that the limbs the size
  // bound adds at every level below take: some four limbs at a length of
  // 1024, doubling with the length as the count of ranges does.
  static constexpr double FitMargin = 0.015;

  // The shared-transform merge adds its two products limb by limb: they
  // must have the same offset. The T whose product starts higher is given
  // zero limbs below it in a copy (padded, released by the caller) down to
  // the other's; when a factor would pass a sixth of the FFT length the
  // merge goes product by product.
  static bool MergesInOneTransform(int32_t fftLength, const Node& low, const Node& up, bool formP, BigInt& t1,
                                   BigInt& t2, BigInt& padded) {
    const int64_t first = int64_t(up.Q._Offset) + low.T._Offset, second = int64_t(low.P._Offset) + up.T._Offset;
    BigInt& lowered = first < second ? t2 : t1;
    const int64_t pad = first < second ? second - first : first - second;
    std::vector<const BigInt*> xs = {&low.Q, &low.P, &up.Q, &lowered == &t1 ? &up.T : &low.T};
    if (formP) xs.push_back(&up.P);
    for (const BigInt* x : xs)
      if (6 * int64_t(x->_N) > fftLength) return false;
    if (6 * (lowered._N + pad) > fftLength) return false;
    if (pad > 0) {
      NewWorkBigInt(padded, lowered._N + int32_t(pad));
      std::memset(padded._Digits, 0, sizeof(double) * size_t(pad));
      std::memcpy(padded._Digits + pad, lowered._Digits, sizeof(double) * size_t(lowered._N));
      padded._N = lowered._N + int32_t(pad);
      padded._Offset = lowered._Offset - int32_t(pad);
      lowered = padded;
    }
    return true;
  }

  FFTWorkspace& w_;
  const HypergeometricSeries& s_;
  SmallSplit& small_;
  const int32_t leafTerms_;
  const int32_t limbs_;
  const double digits_;
  const FactorDigits sizes_;
};
}  // namespace

int32_t HypergeometricTermCount(const HypergeometricSeries& s, double digitCount, double guardDigits) {
  const double target = digitCount + guardDigits + 2;
  if (s.factorialRatio) {
    // 1 / m! below 10^-target.
    double m = 2;
    while (std::lgamma(m + 1) / Ln10 < target) m *= 2;
    double lo = m / 2, hi = m;
    while (hi - lo > 1) {
      const double mid = std::floor((lo + hi) / 2);
      (std::lgamma(mid + 1) / Ln10 < target ? lo : hi) = mid;
    }
    return int32_t(hi) + 2;
  }
  const double first = target / s.digitsPerTerm;
  const double growth = std::log10(std::max(1.0, PolynomialAt(s, first + 10)));
  return int32_t((target + growth) / s.digitsPerTerm) + 3;
}

double LargestSeriesDigitCount(const HypergeometricSeries& s) {
  if (s.factorialRatio) return 1e15;
  // The polynomial a(m) adds at most some twenty digits to the count.
  return (double(INT32_MAX) - double(1 << 20)) * s.digitsPerTerm - 1000;
}

int32_t ConstantPrecisionLimbs(double digitCount) { return int32_t(std::floor((digitCount + 100) / 12)) + 2; }

int32_t ConstantFftSize(double digitCount) {
  // Beyond the largest length the products go by pieces.
  const int64_t largest = int64_t(1) << 29;
  return Upper2Power(std::min(largest, 3 * (int64_t(ConstantPrecisionLimbs(digitCount)) + 8)), largest);
}

void NewWorkBigInt(BigInt& x, int32_t n) {
  NewBigInt(x, n + 2);
  x._Alloc = n;
  x._N = 1;
  x._Digits[0] = 0.0;
}

void KeepTopLimbs(BigInt& x, int32_t keep) {
  if (x._N <= keep) return;
  const int32_t drop = x._N - keep;
  std::memmove(x._Digits, x._Digits + drop, sizeof(double) * size_t(keep));
  x._N = keep;
  x._Offset += drop;
}

namespace {
// r (n limbs' capacity, apart from x) set to the limbs of x that lie at or
// above the weight of limb `offset`, zero limbs from there up to x.
void LoweredInto(const BigInt& x, int32_t offset, int32_t n, BigInt& r) {
  r._Alloc = n;
  const int32_t pad = std::max(0, x._Offset - offset);
  const int32_t skip = std::max(0, offset - x._Offset);
  const int32_t copied = std::min(x._N - skip, n - pad);
  std::memset(r._Digits, 0, sizeof(double) * size_t(pad));
  std::memcpy(r._Digits + pad, x._Digits + skip, sizeof(double) * size_t(copied));
  r._N = pad + copied;
  r._Offset = x._Offset - pad + skip;
}

// LoweredInto a record of its own of n limbs' capacity (two spare).
void LoweredCopy(const BigInt& x, int32_t offset, int32_t n, BigInt& r) {
  NewBigInt(r, n + 2);
  LoweredInto(x, offset, n, r);
}

// The magnitude of a - b into r, and whether it is negative. A negative
// difference is negated in r, whose limbs (cut to those left below the
// operands' common top, as in the division) are fewer than theirs.
bool SignedDifference(const BigInt& a, const BigInt& b, BigInt& r) {
  SubstractBigInt(a, b, r);
  if (r._Digits[r._N - 1] >= 0) return false;
  double* d = r._Digits;
  limb_loops::Run(r._N, 0, [&](int64_t first, int64_t last) {
    for (int64_t i = first; i < last; i++) d[i] = -d[i];
  });
  UpdateBigInt(r);
  TrimBigInt(r);
  return true;
}

// x lowered to the weight of limb `offset` (never above x's bottom), zero
// limbs from there up to x: in place where x's capacity holds them, else a
// copy in `copy`, which the caller frees.
const BigInt& LoweredTo(BigInt& x, int32_t offset, BigInt& copy) {
  const int32_t pad = x._Offset - offset;
  if (pad <= 0) return x;
  if (int64_t(x._N) + pad > x._Alloc) {
    LoweredCopy(x, offset, x._N + pad, copy);
    return copy;
  }
  limb_loops::Move(x._Digits, pad, 0, x._N);
  limb_loops::Zero(x._Digits, pad);
  x._N += pad;
  x._Offset = offset;
  return x;
}
}  // namespace

namespace {
// A workspace for the products between two that take the same first
// factor at transform length L: where two transforms of that length fit
// in w's first buffer (as in TwoMulBigInt), its products put their first
// factor's transform past the first one's, so that w's cached transform is
// still there for the second product (reuseFirst). Otherwise w itself.
FFTWorkspace KeepingFirstTransform(FFTWorkspace& w, int32_t L) {
  if (2 * int64_t(L) > w.N) return w;
  FFTWorkspace upper = w;
  upper.N = w.N / 2;
  upper.BufferA = w.BufferA + 2 * int64_t(L) + w.T;
  upper.CacheLength = 0;
  upper.CacheDigits = nullptr;
  upper.CacheNTTFactor = nullptr;
  return upper;
}
}  // namespace

void DivideToPrecision(FFTWorkspace& ws, BigInt& x, BigInt& d, int32_t limbs) {
  KeepTopLimbs(x, limbs);
  KeepTopLimbs(d, limbs);
  // x / d from the reciprocal to half the limbs (Karp and Markstein): q0 =
  // x y to that half, then the remainder x - d q0, which only the lower
  // half of the quotient's limbs still carries, times y. The reciprocal's
  // last doubling and a product of two whole-length factors give way to
  // products with one half-length factor each.
  const int32_t h = limbs / 2 + 4;
  BigInt y, s;
  NewBigInt(y, h + 4);
  y._Alloc = h + 2;
  NewBigInt(s, 2 * h + 12);
  s._Alloc = 2 * h + 8;
  InvBigInt(ws, d, y, s);

  // A view of x's top limbs (x itself stays whole).
  BigInt top = x, q0;
  const int32_t dropped = std::max(0, x._N - (h + 2));
  top._Digits += dropped;
  top._N -= dropped;
  top._Alloc = top._N;
  top._Offset += dropped;
  top._Block = nullptr;
  NewBigInt(q0, h + 4);
  q0._Alloc = h + 2;
  TopMulBigInt(ws, y, top, q0);

  // d q0 down to three limbs below the precision of x (a shorter x is
  // exact: zero limbs below it), so that the limbs TopMulBigInt leaves short
  // lie under it; both at the lower of their offsets, as the difference
  // keeps the higher. The numbers from here on take the blocks the
  // division has touched already where they fit (the reciprocal's scratch
  // for d q0 and the remainder, x's for the quotient): fresh pages cost
  // their first touch, some tenth of the time of these sweeps.
  BigInt dq = s, r;
  dq._Alloc = limbs + 3;
  // y is the first factor of q0's product and of the correction's: its
  // transform is kept between them where the buffer holds two.
  FFTWorkspace between = KeepingFirstTransform(ws, Upper2Power(3 * int64_t(std::min(y._N, ws.N / 3)), ws.N));
  TopMulBigInt(between, q0, d, dq);
  dq._Alloc = s._Alloc;
  const int32_t bottom = std::min(x._Offset, dq._Offset);
  BigInt lowered[2];
  const BigInt& xAt = LoweredTo(x, bottom, lowered[0]);
  const BigInt& dqAt = LoweredTo(dq, bottom, lowered[1]);
  r = dq;
  if (std::max(xAt._N, dqAt._N) > r._Alloc) {
    NewBigInt(r, std::max(xAt._N, dqAt._N) + 3);
    r._Alloc = std::max(xAt._N, dqAt._N) + 1;
  }
  const bool below = SignedDifference(xAt, dqAt, r);
  if (r._Block != s._Block) std::free(s._Block);
  for (BigInt& l : lowered) std::free(l._Block);

  // The correction r / d to the quotient's last limb, a few limbs more.
  const int64_t quotientBottom = int64_t(q0._Offset) + q0._N - (limbs + 2);
  const int32_t correctionLimbs =
      int32_t(std::max<int64_t>(4, int64_t(r._Offset) + r._N + y._Offset + y._N - quotientBottom + 3));
  BigInt correction;
  NewBigInt(correction, correctionLimbs + 4);
  correction._Alloc = correctionLimbs + 2;
  TopMulBigInt(ws, y, r, correction, /*reuseFirst=*/true);
  std::free(r._Block);
  std::free(y._Block);

  // x's limbs are spent: the quotient goes into them where they hold it.
  BigInt q = x;
  if (x._Alloc >= limbs + 4)
    LoweredInto(q0, int32_t(quotientBottom), limbs + 3, q);
  else
    LoweredCopy(q0, int32_t(quotientBottom), limbs + 3, q);
  std::free(q0._Block);
  if (below)
    SubstractBigInt(q, correction, q);
  else
    AddBigInt(q, correction, q);
  std::free(correction._Block);
  if (q._Block != x._Block) std::free(x._Block);
  x = q;
  x._Alloc = limbs;
  KeepTopLimbs(x, limbs);
}

double ToFractionLayout(BigInt& value, int32_t limbs) {
  double integral = 0;
  for (int32_t i = 0; i < value._N; i++) {
    const int64_t exponent = int64_t(i) + value._Offset;
    if (exponent >= 0) integral += value._Digits[i] * std::pow(BigIntBase, double(exponent));
  }
  if (value._Alloc < limbs) FatalError("ERROR in ToFractionLayout, the value has too few limbs\n");
  // The fraction limbs (weights B^-limbs to B^-1) move within the block to
  // their places, one shift for all of them, and zeros fill the rest: no
  // second array of the result's length is made and touched.
  double* d = value._Digits;
  const int64_t first = std::max<int64_t>(0, -int64_t(limbs) - value._Offset);
  const int64_t last = std::min<int64_t>(value._N, -int64_t(value._Offset));
  const int64_t count = std::max<int64_t>(0, last - first);
  const int64_t to = count > 0 ? first + value._Offset + limbs : 0;
  if (count > 0) std::memmove(d + to, d + first, sizeof(double) * size_t(count));
  std::memset(d, 0, sizeof(double) * size_t(to));
  std::memset(d + to + count, 0, sizeof(double) * size_t(limbs - to - count));
  value._N = limbs;
  value._Offset = -limbs;
  return integral;
}

namespace {
// The leaf sizes of a series of `terms` terms, from the digits of its
// largest term factor: some 100 digits for the term-by-term leaves, some
// 4800 for the SmallInt ranges, and the capacity of the SmallInt numbers.
struct LeafSizes {
  int32_t smallLeaf, bigLeaf, capacity, depth;
};
LeafSizes LeafSizesOf(const HypergeometricSeries& s, int32_t terms) {
  const double last = double(terms);
  // And of the term after it where one of the two is even and smaller.
  const double next = s.evenDivisor == 1 ? last : last + 1;
  const double factorDigits =
      std::max({DigitsOf(PFactors(s, last)), DigitsOf(QFactors(s, last)), DigitsOf(PFactors(s, next)),
                DigitsOf(QFactors(s, next)), std::log10(s.firstDenominator), 1.0});
  LeafSizes z;
  z.smallLeaf = std::max(1, int32_t(100 / factorDigits));
  z.bigLeaf = std::max(2 * z.smallLeaf, int32_t(4800 / factorDigits));
  const double aDigits = std::log10(std::max(1.0, PolynomialAt(s, last)));
  z.capacity = int32_t((z.bigLeaf * factorDigits + aDigits + std::log10(double(z.bigLeaf)) + 24) / 6) + 16;
  z.depth = int(std::ceil(std::log2(double(z.bigLeaf)))) + 2;
  return z;
}
}  // namespace

namespace {
// T / Q of a series with p = 1 from the two parts of its first split: T =
// T1 Q2 + T2 (or - T2) and Q = Q1 Q2, so T / Q = (T1 + T2 / Q2) / Q1. The
// short quotient u = T2 / Q2 is needed only down to the weight of the last
// limbs that the sum keeps below the top of T1 (UpperQuotientLimbs), and
// the long division then takes the lower part's Q1 as its divisor: the two
// long products of the top merge are never made. value gets its own block;
// the parts are spent.
int32_t UpperQuotientLimbs(const Node& low, const Node& up, int32_t limbs) {
  const int64_t bottom = int64_t(low.T._Offset) + low.T._N - limbs - 3;
  // u < B^uTop: T2 lies below B^(its top) and Q2 at or above B^(its top - 1).
  const int64_t uTop = (int64_t(up.T._Offset) + up.T._N) - (int64_t(up.Q._Offset) + up.Q._N) + 1;
  return int32_t(std::max<int64_t>(4, uTop - bottom + 2));
}

void QuotientOfParts(FFTWorkspace& w, Node& low, Node& up, bool opposite, int32_t limbs, BigInt& value) {
  BigInt& t1 = low.T;
  DivideToPrecision(w, up.T, up.Q, UpperQuotientLimbs(low, up, limbs));
  const BigInt& u = up.T;

  // T1 + u or T1 - u on the limbs from the lower of their bottoms: T1
  // lowered into x, whose limbs also hold the quotient after it, and u
  // added there (lowered too when T1 lies lower, which u never does in e).
  const int32_t from = std::min(t1._Offset, u._Offset);
  const int32_t n = std::max(t1._N + t1._Offset, u._N + u._Offset) - from;
  const int32_t room = std::max(n + 1, limbs + 4);
  BigInt x, lowered;
  NewBigInt(x, room + 2);
  LoweredInto(t1, from, room, x);
  const BigInt& uAt = LoweredTo(up.T, from, lowered);
  if (opposite)
    SubstractBigInt(x, uAt, x);
  else
    AddBigInt(x, uAt, x);
  std::free(lowered._Block);
  DivideToPrecision(w, x, low.Q, limbs);
  value = x;
}
}  // namespace

void SumHypergeometric(FFTWorkspace& w, const HypergeometricSeries& s, double digitCount, int32_t limbs,
                       BigInt& value) {
  const int32_t terms = HypergeometricTermCount(s, digitCount, 100);
  const LeafSizes z = LeafSizesOf(s, terms);
  SmallSplit small(s, z.smallLeaf, z.capacity, z.depth);
  BigSplit big(w, s, small, z.bigLeaf, limbs, digitCount);
  // The quotient of the parts costs a short division in place of the top
  // merge's two products of the upper part by the lower one: it pays when
  // the upper part is short (e at 10^7 digits: a fifth of the limbs, 5%
  // faster), not when the parts are even (10^6 digits: 10% slower).
  Node low, up, root;
  bool opposite = false;
  if (s.p == nullptr && big.SplitParts(0, double(terms), false, low, up, opposite)) {
    if (3 * int64_t(UpperQuotientLimbs(low, up, limbs)) <= limbs) {
      QuotientOfParts(w, low, up, opposite, limbs, value);
      FreeNode(low);
      FreeNode(up);
      value._Alloc = limbs + 2;
      return;
    }
    root = big.MergeParts(0, double(terms), false, low, up, opposite);
  } else {
    root = big.Split(0, double(terms), false);
  }

  // The numerator's top limbs, in a record with room for the quotient: T's
  // own where it has the room (the division cuts it to its top limbs).
  BigInt& t = root.T;
  if (t._Alloc >= limbs + 4) {
    value = t;
    t = BigInt{};
  } else {
    const int32_t n = std::min(t._N, limbs);
    NewBigInt(value, limbs + 4);
    std::memcpy(value._Digits, t._Digits + (t._N - n), sizeof(double) * size_t(n));
    value._N = n;
    value._Offset = t._Offset + (t._N - n);
  }
  DivideToPrecision(w, value, root.Q, limbs);
  FreeNode(root);
  value._Alloc = limbs + 2;
}

void SplitHypergeometricRange(FFTWorkspace& w, const HypergeometricSeries& s, int32_t terms, double a, double b,
                              bool needP, SeriesRange& out) {
  const LeafSizes z = LeafSizesOf(s, terms);
  SmallSplit small(s, z.smallLeaf, z.capacity, z.depth);
  // No limit of precision: every number exact.
  BigSplit big(w, s, small, z.bigLeaf, int32_t(1) << 29, 1e300);
  Node n = big.Split(a, b, needP);
  out.P = n.P;
  out.Q = n.Q;
  out.T = n.T;
}

double RangeSmallness(const HypergeometricSeries& s, double a) { return TermSmallness(s, a); }

int32_t HypergeometricStepTerms(const HypergeometricSeries& s, int32_t terms, int32_t limbs) {
  const double last = double(terms);
  const double factorDigits =
      std::max({DigitsOf(PFactors(s, last)), DigitsOf(QFactors(s, last)), std::log10(s.firstDenominator), 1.0});
  // T(a, b) is below (b - a) max a(m) prod max(p, q); four limbs spare.
  const double room = 12.0 * (limbs - 4) - std::log10(std::max(1.0, PolynomialAt(s, last))) - std::log10(last);
  int32_t step = std::max(2, int32_t(room / (factorDigits + 0.01)));
  if (s.alternating) step -= step % 2;
  return step;
}
