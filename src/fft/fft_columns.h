// The column passes of the four-step transforms.
// Part of the transform kernels: included by fft_kernels.h inside the
// namespace of one vector width (FFTK_NS, FFTK_WIDTH); no state of its own.

constexpr int RunLimbs(int P, int n) { return (P + n - 1) / 3 + 1 + ((P + n - 1) % 3 != 0 ? 1 : 0); }
constexpr int MostRunLimbs(int n) {
  return RunLimbs(0, n) > RunLimbs(1, n) ? (RunLimbs(0, n) > RunLimbs(2, n) ? RunLimbs(0, n) : RunLimbs(2, n))
                                         : (RunLimbs(1, n) > RunLimbs(2, n) ? RunLimbs(1, n) : RunLimbs(2, n));
}
// Zeros kept after the outputs of a row: the deposit reads whole vectors of
// limbs past a run's end (at most 3 (W - 1) + 2 pieces).
constexpr int kRunPad = 16;

// Rows ahead at which the column passes fetch the lines they will need.
constexpr int32_t kAhead = 16;
// Output rows ahead at which the inverse fetches the limbs of its deposits.
constexpr int32_t kDepositAhead = 16;

// ---------------------------------------------------------------- columns
//
// The column passes walk the matrix down its columns, a whole row (2^k
// doubles) apart at every step. Lines that far apart share a handful of
// cache sets, so nothing of a column block survives until the next block,
// and every row step costs a miss. A walk over G adjacent groups of eight
// columns turns each row step into G consecutive lines, which the memory
// streams much better than single lines (a strided copy of an 8 MB matrix
// takes about 2.7 times longer one line per row than four lines per row).
// Every group keeps its own 2R-element buffer: the column buffer holds one,
// the row buffer (idle during the column passes) the others.

constexpr int kMaxGroups = 4;
static_assert(8 * kMaxGroups <= fftk::kMostRowValues, "a walk reads at most kMostRowValues values of a row");

inline double* Align64(double* p) {
  uintptr_t u = (reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t(63);
  return reinterpret_cast<double*>(u);
}

// The group buffers for columns of 2R values; returns how many fit.
inline int ColumnGroupBuffers(const KernelPlan& p, int32_t R, double** buffers) {
  const int64_t need = 2 * int64_t(R) * kElement;
  int count = 0;
  buffers[count++] = Align64(p.ColumnBuffer);  // 16T + 47 doubles: one always fits
  double* const end = p.RowBuffer + 32 * int64_t(p.T);
  for (double* b = Align64(p.RowBuffer); b + need <= end && count < kMaxGroups; b += need) buffers[count++] = b;
  return count;
}

// The first radix-4 pass of the forward column transforms, fused with the
// gather: butterfly j of a block of 4q elements has only two non-zero
// inputs, a (row segment pa) and b (pb), and its outputs go to elements j,
// j + q, j + 2q and j + 3q of each group buffer. A null pointer stands for a
// row of zeros (past the end of the input), which is never read: with b = 0
// the butterfly passes a on, times the twiddles (the pieces it gets are
// never -0, so a + 0 and a - 0 are a itself).
template <int G>
inline void FirstPass(const double* pa, const double* pb, const Twiddles3& w, double* const* cbs, int32_t j,
                      int32_t q) {
  FFTK_UNROLL
  for (int g = 0; g < G; g++) {
    double* e0 = cbs[g] + int64_t(j) * kElement;
    double* e1 = e0 + int64_t(q) * kElement;
    double* e2 = e1 + int64_t(q) * kElement;
    double* e3 = e2 + int64_t(q) * kElement;
    FFTK_UNROLL
    for (int h = 0; h < H; h++) {
      const int o = 2 * W * h;
      if (pa == nullptr) {
        const V zero = Splat(0.0);
        St(e0 + o, zero);
        St(e0 + o + W, zero);
        St(e1 + o, zero);
        St(e1 + o + W, zero);
        St(e2 + o, zero);
        St(e2 + o + W, zero);
        St(e3 + o, zero);
        St(e3 + o + W, zero);
        continue;
      }
      V ar, ai;
      ColLoad(pa + 8 * g, h, ar, ai);
      if (pb == nullptr) {
        St(e0 + o, ar);
        St(e0 + o + W, ai);
        St(e1 + o, ar * w.w2r - ai * w.w2i);
        St(e1 + o + W, ar * w.w2i + ai * w.w2r);
        St(e2 + o, ar * w.w1r - ai * w.w1i);
        St(e2 + o + W, ar * w.w1i + ai * w.w1r);
        St(e3 + o, ar * w.w3r - ai * w.w3i);
        St(e3 + o + W, ar * w.w3i + ai * w.w3r);
        continue;
      }
      V br, bi;
      ColLoad(pb + 8 * g, h, br, bi);
      St(e0 + o, ar + br);
      St(e0 + o + W, ai + bi);
      V y2r = ar - br, y2i = ai - bi;
      St(e1 + o, y2r * w.w2r - y2i * w.w2i);
      St(e1 + o + W, y2r * w.w2i + y2i * w.w2r);
      V y1r = ar - bi, y1i = ai + br;  // a + i b
      St(e2 + o, y1r * w.w1r - y1i * w.w1i);
      St(e2 + o + W, y1r * w.w1i + y1i * w.w1r);
      V y3r = ar + bi, y3i = ai - br;  // a - i b
      St(e3 + o, y3r * w.w3r - y3i * w.w3i);
      St(e3 + o + W, y3r * w.w3i + y3i * w.w3r);
    }
  }
}

// Forward column transforms of the G groups of columns m0 .. m0 + 8G - 1:
// the 2R-point real transforms of the R values of each column (R zeros
// implied), written back as the packed spectra Y[0], Y[1] (re, im), ...,
// Y[R] down the 2R rows.
template <int G, class Source>
void ForwardColumns(const KernelPlan& p, const Source& src, double* x, int32_t R, int32_t C, int32_t m0,
                    double* const* cbs, int32_t rows) {
  const int32_t n = 2 * R, q = R / 2;
  const double* tw = TwiddleTable(p, R);  // exp(i pi k / R)
  double segA[fftk::kRowScratch], segB[fftk::kRowScratch];
  // First radix-4 pass fused with the gather: of the four inputs of each
  // butterfly only a = row j and b = row j + R/2 are non-zero (and of
  // those, only the first `rows` rows of the matrix).
  for (int32_t j = 0; j < q; j++) {
    const double* pa = j < rows ? src.Row(j, m0, 8 * G, segA) : nullptr;
    const double* pb = j + q < rows ? src.Row(j + q, m0, 8 * G, segB) : nullptr;
    // The lines are a whole row apart, which the hardware does not foresee:
    // fetch the rows a few steps ahead.
    if (j + kAhead < rows) {
      src.Prefetch(j + kAhead, m0, 8 * G);
      if (j + q + kAhead < rows) src.Prefetch(j + q + kAhead, m0, 8 * G);
    }
    FirstPass<G>(pa, pb, LoadTwiddles3<1>(tw, R, j), cbs, j, q);
  }
  FFTK_UNROLL
  for (int g = 0; g < G; g++) Stages<1>(p, cbs[g], n, q);

  // Separation: F = Ya + i Yb gives Ya[r] = (F[r] + conj F[2R-r]) / 2 and
  // Yb[r] = (F[r] - conj F[2R-r]) / 2i, Ya in the columns of the real parts
  // and Yb in those of the imaginary parts.
  const V half = Splat(0.5);
  const Positions at(p, n);
  FFTK_UNROLL
  for (int g = 0; g < G; g++) {
    const double* f0 = cbs[g] + at(0);
    const double* fR = cbs[g] + at(R);
    double* out0 = x + m0 + 8 * g;
    double* outR = x + int64_t(2 * R - 1) * C + m0 + 8 * g;
    FFTK_UNROLL
    for (int h = 0; h < H; h++) {
      const int o = 2 * W * h;
      ColStore(out0, h, Ld(f0 + o), Ld(f0 + o + W));
      ColStore(outR, h, Ld(fR + o), Ld(fR + o + W));
    }
  }
  for (int32_t r = 1; r < R; r++) {
    double* re = x + int64_t(2 * r - 1) * C + m0;
    double* im = re + C;
    // The rows from R on were not read by the gather: have them on their
    // way before they are written.
    if (r + kAhead < R && 2 * (r + kAhead) - 1 >= R) {
      FFTK_UNROLL
      for (int g = 0; g < G; g++) {
        __builtin_prefetch(re + 2 * kAhead * int64_t(C) + 8 * g, 1);
        __builtin_prefetch(im + 2 * kAhead * int64_t(C) + 8 * g, 1);
      }
    }
    FFTK_UNROLL
    for (int g = 0; g < G; g++) {
      const double* f = cbs[g] + at(r);
      const double* gg = cbs[g] + at(n - r);
      FFTK_UNROLL
      for (int h = 0; h < H; h++) {
        const int o = 2 * W * h;
        V fr = Ld(f + o), fi = Ld(f + o + W), gr = Ld(gg + o), gi = Ld(gg + o + W);
        ColStore(re + 8 * g, h, half * (fr + gr), half * (fi + gi));
        ColStore(im + 8 * g, h, half * (fi - gi), half * (gr - fr));
      }
    }
  }
}

// Inverse column transforms of the G groups of columns m0 .. m0 + 8G - 1:
// the 2R real outputs of each column from its packed spectrum, handed row by
// row to the sink.
template <int G, class Sink>
void InverseColumns(const KernelPlan& p, const double* x, int32_t R, int32_t C, int32_t m0, double* const* cbs, double scale,
                    Sink& sink) {
  const int32_t n = 2 * R;
  // Gather F = Ya + i Yb over all 2R frequencies, the upper half from the
  // conjugate symmetry of the real columns.
  FFTK_UNROLL
  for (int g = 0; g < G; g++) {
    const double* p0 = x + m0 + 8 * g;
    const double* pR = x + int64_t(2 * R - 1) * C + m0 + 8 * g;
    double* e0 = cbs[g];
    double* eR = cbs[g] + int64_t(R) * kElement;
    FFTK_UNROLL
    for (int h = 0; h < H; h++) {
      const int o = 2 * W * h;
      V re, im;
      ColLoad(p0, h, re, im);
      St(e0 + o, re);
      St(e0 + o + W, im);
      ColLoad(pR, h, re, im);
      St(eR + o, re);
      St(eR + o + W, im);
    }
  }
  for (int32_t r = 1; r < R; r++) {
    const double* P = x + int64_t(2 * r - 1) * C + m0;
    const double* Q = P + C;
    if (r + kAhead < R) {
      FFTK_UNROLL
      for (int g = 0; g < G; g++) {
        __builtin_prefetch(P + 2 * kAhead * int64_t(C) + 8 * g);
        __builtin_prefetch(Q + 2 * kAhead * int64_t(C) + 8 * g);
      }
    }
    FFTK_UNROLL
    for (int g = 0; g < G; g++) {
      double* e = cbs[g] + int64_t(r) * kElement;
      double* ge = cbs[g] + int64_t(n - r) * kElement;
      FFTK_UNROLL
      for (int h = 0; h < H; h++) {
        const int o = 2 * W * h;
        V pa, pb, qa, qb;
        ColLoad(P + 8 * g, h, pa, pb);
        ColLoad(Q + 8 * g, h, qa, qb);
        St(e + o, pa - qb);
        St(e + o + W, qa + pb);
        St(ge + o, pa + qb);
        St(ge + o + W, pb - qa);
      }
    }
  }
  FFTK_UNROLL
  for (int g = 0; g < G; g++) Stages<-1>(p, cbs[g], n, n);
  const V s = Splat(scale);
  const Positions at(p, n);
  // The outputs of a row, with the zeros around them that the sink reads.
  alignas(32) double run[4 + 8 * G + kRunPad];
  for (double& u : run) u = 0.0;
  double* const v = run + 4;
  for (int32_t l = 0; l < n; l++) {
    if (!sink.Wants(int64_t(l) * C + m0, 8 * G)) continue;
    if (l + kDepositAhead < n) sink.Prefetch(int64_t(l + kDepositAhead) * C + m0, 8 * G);
    FFTK_UNROLL
    for (int g = 0; g < G; g++) {
      const double* e = cbs[g] + at(l);
      FFTK_UNROLL
      for (int h = 0; h < H; h++) {
        const int o = 2 * W * h;
        ColStore(v + 8 * g, h, s * Ld(e + o), s * Ld(e + o + W));
      }
    }
    sink.template Run<G>(int64_t(l) * C + m0, v);
  }
}

// How many groups of eight columns one walk down the columns takes: the
// columns of a row make whole walks (rows of 3 * 2^b values too).
inline int GroupsPerWalk(int32_t C, int available) {
  int G = 1;
  while (2 * G <= available && 2 * G <= kMaxGroups && C % (8 * 2 * G) == 0) G *= 2;
  return G;
}

// Walks of G groups that the columns of a row make (the last may be short of
// columns when C < 8).
inline int64_t WalkCount(int32_t C, int G) { return (C + 8 * G - 1) / (8 * G); }

// Every walk transforms its own columns: the walks run in parallel, each
// with the group buffers of its lane.
template <class Source>
void ForwardColumnPass(const KernelPlan& p, const Source& src, double* x, int32_t R, int32_t C, int32_t rows) {
  double* probe[kMaxGroups];
  const int G = GroupsPerWalk(C, ColumnGroupBuffers(p, R, probe));
  fftk::OverBlocks(p, WalkCount(C, G), [&](int64_t k, const KernelPlan& lane) {
    double* cbs[kMaxGroups];
    ColumnGroupBuffers(lane, R, cbs);
    const int32_t m0 = int32_t(k) * 8 * G;
    switch (G) {
      case 4: ForwardColumns<4>(lane, src, x, R, C, m0, cbs, rows); break;
      case 2: ForwardColumns<2>(lane, src, x, R, C, m0, cbs, rows); break;
      default: ForwardColumns<1>(lane, src, x, R, C, m0, cbs, rows); break;
    }
  });
}

// body(k, lane) for the walks of an inverse column pass, the even walks and
// then the odd ones: the limbs that one walk's outputs of a row reach border
// those of the next walk (and the last walk's those of walk 0 one row up),
// never those of a walk two further on, so walks that run at once never add
// into the same limb. The deposits are exact integers, so the order of the
// walks does not change a bit; one thread takes them in order, which keeps
// the limbs that neighbouring walks share in cache.
template <class Body>
inline void OverInverseWalks(const KernelPlan& p, int64_t walks, Body&& body) {
  if (ThreadCount() == 1) return fftk::OverBlocks(p, walks, body);
  for (int64_t phase = 0; phase < 2; phase++)
    fftk::OverBlocks(p, (walks - phase + 1) / 2,
                     [&](int64_t k, const KernelPlan& lane) { body(2 * k + phase, lane); });
}

template <class Sink>
void InverseColumnPass(const KernelPlan& p, const double* z, int32_t R, int32_t C, double scale, Sink& sink) {
  double* probe[kMaxGroups];
  const int G = GroupsPerWalk(C, ColumnGroupBuffers(p, R, probe));
  OverInverseWalks(p, WalkCount(C, G), [&](int64_t k, const KernelPlan& lane) {
    double* cbs[kMaxGroups];
    ColumnGroupBuffers(lane, R, cbs);
    const int32_t m0 = int32_t(k) * 8 * G;
    switch (G) {
      case 4: InverseColumns<4>(lane, z, R, C, m0, cbs, scale, sink); break;
      case 2: InverseColumns<2>(lane, z, R, C, m0, cbs, scale, sink); break;
      default: InverseColumns<1>(lane, z, R, C, m0, cbs, scale, sink); break;
    }
  });
}

