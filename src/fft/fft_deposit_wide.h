// The deposit of the inverse's outputs W limbs at a time, and the receivers
// of the outputs.
// Part of the transform kernels: included by fft_kernels.h inside the
// namespace of one vector width (FFTK_NS, FFTK_WIDTH); no state of its own.

// ---------------------------------------------------------------- deposit

inline V NearestIntegerV(V x) {  // as fftk::NearestInteger, lane by lane
  const V k = Splat(kNearestShift);
  return (x + k) - k;
}
inline V RoundToIntegerV(V x) {  // as RoundToInteger, lane by lane
  const V k = Splat(kTwoPow53);
  return (x + k) - k;
}

// The pieces of W consecutive limbs, y[0 .. 3W), split by phase.
inline void Deinterleave3(const double* y, V& x0, V& x1, V& x2) {
#if FFTK_WIDTH == 2
  V a = LdU(y), b = LdU(y + 2), c = LdU(y + 4);  // p0 p1 | p2 p3 | p4 p5
  x0 = __builtin_shuffle(a, b, VI{0, 3});
  x1 = __builtin_shuffle(a, c, VI{1, 2});
  x2 = __builtin_shuffle(b, c, VI{0, 3});
#else
  V a = LdU(y), b = LdU(y + 4), c = LdU(y + 8);  // p0..p3 | p4..p7 | p8..p11
  x0 = __builtin_shuffle(__builtin_shuffle(a, b, VI{0, 3, 6, 7}), c, VI{0, 1, 2, 5});
  x1 = __builtin_shuffle(__builtin_shuffle(a, b, VI{1, 4, 7, 7}), c, VI{0, 1, 2, 6});
  x2 = __builtin_shuffle(__builtin_shuffle(a, b, VI{2, 5, 5, 5}), c, VI{0, 1, 4, 7});
#endif
}

// The deposit of a run of N pieces whose first has phase P, W limbs at a
// time: y[P .. P + N) holds the run, y[0 .. P) and the doubles after it are
// zero, so the run is read as whole limbs of three pieces. Each limb sums its
// rounded phase-0 piece, the low parts of its phase-1 and phase-2 pieces and
// the high parts carried from the limb below: the same terms, split by the
// same operations, as DepositRun, and as exact integers in any order.
template <int N>
inline void DepositRunWide(double* p, const double* y, int P) {
  constexpr int kPadded = (MostRunLimbs(N) + W - 1) / W * W;
  static_assert(3 * kPadded - N <= kRunPad, "zeros after a run");
  alignas(32) double sums[kPadded];
  double carry = 0.0;
  FFTK_UNROLL
  for (int i = 0; i < kPadded; i += W) {
    V x0, x1, x2;
    Deinterleave3(y + 3 * i, x0, x1, x2);
    V v0 = NearestIntegerV(x0), v1 = NearestIntegerV(x1), v2 = NearestIntegerV(x2);
    V h1 = RoundToIntegerV(v1 * Splat(1e-8));
    V h2 = RoundToIntegerV(v2 * Splat(1e-4));
    V sum = v0 + (v1 - h1 * Splat(1e8)) * Splat(1e4) + (v2 - h2 * Splat(1e4)) * Splat(1e8);
    V up = h1 + h2;  // into the next limb
#if FFTK_WIDTH == 2
    V in = __builtin_shuffle(Splat(carry), up, VI{0, 2});
#else
    V in = __builtin_shuffle(Splat(carry), up, VI{0, 4, 5, 6});
#endif
    carry = up[W - 1];
    St(sums + i, sum + in);
  }
  // Only the limbs the run reaches are touched.
  const int limbs = RunLimbs(P, N);
  int i = 0;
  for (; i + W <= limbs; i += W) StU(p + i, LdU(p + i) + Ld(sums + i));
  for (; i < limbs; i++) p[i] += sums[i];
}

// Receivers of the inverse's outputs, 8 G consecutive indices at a time
// (the values come with the zeros around them that DepositRunWide reads).

struct ValuesSink {
  double* out;
  template <int G>
  void Run(int64_t t0, const double* v) {
    FFTK_UNROLL
    for (int k = 0; k < 8 * G; k += W) StU(out + t0 + k, Ld(v + k));
  }
  bool Wants(int64_t, int) const { return true; }
  void Prefetch(int64_t t0, int count) {
    for (int k = 0; k < count; k += 8) __builtin_prefetch(out + t0 + k, 1);
  }
};

struct DepositSink {
  double* r;
  int32_t lower, upper;
  template <int G>
  void Run(int64_t t0, const double* v) {
    const int64_t tLast = t0 + 8 * (G - 1);
    if (t0 > lower && tLast < int64_t(upper) - 16) {
      const int P = int(t0 % 3);
      DepositRunWide<8 * G>(r + t0 / 3, v - P, P);
      return;
    }
    fftk::DepositGroups<G>(r, t0, v, lower, upper);
  }
  // Whether any of the indices t0 .. t0 + count - 1 lies in the window: a
  // product shorter than the transform has no use for its upper rows.
  bool Wants(int64_t t0, int count) const { return t0 < upper && t0 + count > lower; }
  // The limbs of a row are a third of a row apart from the previous row's.
  void Prefetch(int64_t t0, int count) {
    if (t0 > lower && t0 + count < upper) {
      // Every line from the run's first limb to the one past its last.
      const double* first = r + t0 / 3;
      const double* last = r + (t0 + count) / 3 + 1;
      for (const double* p = first; p < last; p += 8) __builtin_prefetch(p, 1);
      __builtin_prefetch(last, 1);
    }
  }
};

