// The split column transforms: one radix-4 level of the column transforms
// done in the row pass.
// Part of the transform kernels: included by fft_kernels.h inside the
// namespace of one vector width (FFTK_NS, FFTK_WIDTH); no state of its own.

// ------------------------------------------------- split column transforms
//
// From 1024 rows on, a column transform of 2R points no longer fits
// the second-level cache eight columns at a time, let alone G groups of
// them. One radix-4 level of it then moves into the row pass, which has the
// rows in cache anyway, and the column passes do transforms of R/2 points:
//
// Forward: the column sequence x splits by j mod 4 into four sequences
// x[4i + c] (R/4 values each, zero-padded to R/2 like the whole column).
// Their transforms S_c, times w^(c k) (w = exp(i pi / R)), combine in a
// last decimation-in-time level: X[k + m R/2] = sum of T_c[k] i^(c m),
// T_c[k] = w^(c k) S_c[k], for k < R/2 and m = 0..3.
// Inverse: the first decimation-in-frequency level of the column transform
// (the radix-4 butterflies of F[k], F[k + R/2], F[k + R], F[k + 3R/2])
// leaves four quarters Q_q of R/2 points, whose transforms give the outputs
// y[4 i + c] with c = 0, 2, 1, 3 for q = 0, 1, 2, 3.
//
// The butterflies of k and R/2 - k (0 < k < R/4) touch exactly the
// frequencies of the four rows k, R/2 - k, R/2 + k and R - k, that is the
// eight matrix rows 2r - 1, 2r of those rows r; the row pass takes the rows
// in these sets (k = 0 and k = R/4 together give rows 0, R/4, R/2, 3R/4, R),
// so each set is combined or split in place. SplitRow places the eight
// elements T_c[k], T_c[R/2 - k] (forward) or Q_q[k], Q_q[R/2 - k] (inverse)
// of a set in its eight rows such that the forward column pass, taking
// c = 0, 1, 2, 3 in turn, never overwrites input it has yet to read: c = 0
// and c = 1 fill rows R .. 2R - 1 (past the input), c = 2 rows 0 and 1 mod
// 4 (the input of c = 0 and 1), c = 3 rows 2 and 3 mod 4 (its own input and
// that of c = 2).

// The matrix row of element k (0 <= k < R/2) of sequence or quarter c.
inline int32_t SplitRow(int c, int32_t k, int32_t R) {
  const int32_t quarter = R / 4, half = R / 2;
  if (k == 0) {
    const int32_t rows[4] = {R, 2 * R - 1, 0, R - 1};
    return rows[c];
  }
  if (k == quarter) {
    const int32_t rows[4] = {3 * R / 2 - 1, 3 * R / 2, R / 2, R / 2 - 1};
    return rows[c];
  }
  const bool low = k < quarter;
  const int32_t j = low ? k : half - k;  // the set, 0 < j < R/4
  switch (c) {
    case 0: return low ? R + 2 * j - 1 : R + 2 * j;
    case 1: return low ? 2 * R - 2 * j - 1 : 2 * R - 2 * j;
    case 2:
      if (j % 2 == 0) return low ? 2 * j : R - 2 * j;
      return low ? 2 * j - 1 : R - 2 * j - 1;
    default:
      if (j % 2 == 0) return low ? 2 * j - 1 : R - 2 * j - 1;
      return low ? 2 * j : R - 2 * j;
  }
}

// The group buffers of R/2 elements for the split passes; returns how many.
inline int SplitGroupBuffers(const KernelPlan& p, int32_t R, double** buffers) {
  const int64_t need = int64_t(R / 2) * kElement;
  int count = 0;
  double* const cEnd = p.ColumnBuffer + 16 * int64_t(p.T) + 40;
  for (double* b = Align64(p.ColumnBuffer); b + need <= cEnd && count < kMaxGroups; b += need) buffers[count++] = b;
  double* const rEnd = p.RowBuffer + 32 * int64_t(p.T);
  for (double* b = Align64(p.RowBuffer); b + need <= rEnd && count < kMaxGroups; b += need) buffers[count++] = b;
  return count;
}

// Element k of a complex sequence times w^j, w = exp(i pi / R), j < 2R,
// from the table of size R.
inline void TimesRoot(V& re, V& im, const double* table, int32_t R, int32_t j) {
  double c, s;
  if (j < R) {
    c = table[2 * j];
    s = table[2 * j + 1];
  } else {
    c = -table[2 * (j - R)];
    s = -table[2 * (j - R) + 1];
  }
  const V wr = Splat(c), wi = Splat(s);
  V r = re * wr - im * wi;
  im = re * wi + im * wr;
  re = r;
}

// Forward: the transforms T_c of sequence c of the G groups of columns m0 ..
// m0 + 8G - 1, into their rows SplitRow (c, k).
template <int G, class Source>
void ForwardSplitColumns(const KernelPlan& p, const Source& src, double* x, int32_t R, int32_t C, int32_t m0,
                         double* const* cbs, int c, int32_t rows) {
  const int32_t n = R / 2, q = R / 8;  // points; quarter of them (the non-zero half is rows 4i + c, i < R/4)
  const double* tw = TwiddleTable(p, n / 2);
  double segA[fftk::kRowScratch], segB[fftk::kRowScratch];
  // First radix-4 pass fused with the gather: a = value j, b = value j + R/8
  // (consecutive values of the sequence are four rows apart).
  for (int32_t j = 0; j < q; j++) {
    const int32_t ra = 4 * j + c, rb = ra + R / 2;
    const double* pa = ra < rows ? src.Row(ra, m0, 8 * G, segA) : nullptr;
    const double* pb = rb < rows ? src.Row(rb, m0, 8 * G, segB) : nullptr;
    if (ra + 4 * kAhead < rows) {
      src.Prefetch(ra + 4 * kAhead, m0, 8 * G);
      if (rb + 4 * kAhead < rows) src.Prefetch(rb + 4 * kAhead, m0, 8 * G);
    }
    FirstPass<G>(pa, pb, LoadTwiddles3<1>(tw, n / 2, j), cbs, j, q);
  }
  FFTK_UNROLL
  for (int g = 0; g < G; g++) Stages<1>(p, cbs[g], n, q);
  const Positions at(p, n);
  const double* roots = TwiddleTable(p, R);
  const bool stream = p.Stream && reinterpret_cast<uintptr_t>(x) % 64 == 0;
  for (int32_t k = 0; k < n; k++) {
    double* row = x + int64_t(SplitRow(c, k, R)) * C + m0;
    if (!stream && k + kAhead < n) {
      double* ahead = x + int64_t(SplitRow(c, k + kAhead, R)) * C + m0;
      FFTK_UNROLL
      for (int g = 0; g < G; g++) __builtin_prefetch(ahead + 8 * g, 1);
    }
    FFTK_UNROLL
    for (int g = 0; g < G; g++) {
      const double* e = cbs[g] + at(k);
      FFTK_UNROLL
      for (int h = 0; h < H; h++) {
        const int o = 2 * W * h;
        V re = Ld(e + o), im = Ld(e + o + W);
        if (c > 0 && k > 0) TimesRoot(re, im, roots, R, c * k);
        if (stream) {
          StStream(row + 8 * g + o, re);
          StStream(row + 8 * g + o + W, im);
        } else {
          StU(row + 8 * g + o, re);
          StU(row + 8 * g + o + W, im);
        }
      }
    }
  }
}

// The walks run in parallel (each in its own columns, the four sequences of
// a walk in turn), each with the group buffers of its lane.
template <int G, class Source>
void ForwardSplitWalk(const KernelPlan& p, const Source& src, double* x, int32_t R, int32_t C, int32_t m0,
                      int32_t rows) {
  double* cbs[kMaxGroups];
  SplitGroupBuffers(p, R, cbs);
  FFTK_UNROLL
  for (int c = 0; c < 4; c++) ForwardSplitColumns<G>(p, src, x, R, C, m0, cbs, c, rows);
  if (p.Stream) StreamFence();
}

template <class Source>
void ForwardSplitColumnPass(const KernelPlan& p, const Source& src, double* x, int32_t R, int32_t C, int32_t rows) {
  double* probe[kMaxGroups];
  const int G = GroupsPerWalk(C, SplitGroupBuffers(p, R, probe));
  if (Source::kInPlace) {
    fftk::OverBlocks(p, WalkCount(C, G), [&](int64_t k, const KernelPlan& lane) {
      const int32_t m0 = int32_t(k) * 8 * G;
      switch (G) {
        case 4: ForwardSplitWalk<4>(lane, src, x, R, C, m0, rows); break;
        case 2: ForwardSplitWalk<2>(lane, src, x, R, C, m0, rows); break;
        default: ForwardSplitWalk<1>(lane, src, x, R, C, m0, rows); break;
      }
    });
    return;
  }
  // The input is not the matrix: the four sequences of a walk write rows
  // it never reads, so each is a block of its own (four times as many
  // blocks share out more evenly over the threads).
  fftk::OverBlocks(p, 4 * WalkCount(C, G), [&](int64_t k, const KernelPlan& lane) {
    const int32_t m0 = int32_t(k / 4) * 8 * G;
    const int c = int(k % 4);
    double* cbs[kMaxGroups];
    SplitGroupBuffers(lane, R, cbs);
    switch (G) {
      case 4: ForwardSplitColumns<4>(lane, src, x, R, C, m0, cbs, c, rows); break;
      case 2: ForwardSplitColumns<2>(lane, src, x, R, C, m0, cbs, c, rows); break;
      default: ForwardSplitColumns<1>(lane, src, x, R, C, m0, cbs, c, rows); break;
    }
    if (lane.Stream) StreamFence();
  });
}

// The last decimation-in-time level for k: the four T_c[k] in, X[k + m R/2]
// (m = 0..3) out, in place.
inline void CombineFour(V* re, V* im) {
  V ar = re[0] + re[2], ai = im[0] + im[2];  // T0 + T2
  V br = re[0] - re[2], bi = im[0] - im[2];  // T0 - T2
  V cr = re[1] + re[3], ci = im[1] + im[3];  // T1 + T3
  V dr = re[1] - re[3], di = im[1] - im[3];  // T1 - T3
  re[0] = ar + cr;  // m = 0
  im[0] = ai + ci;
  re[2] = ar - cr;  // m = 2
  im[2] = ai - ci;
  re[1] = br - di;  // m = 1: + i (T1 - T3)
  im[1] = bi + dr;
  re[3] = br + di;  // m = 3: - i (T1 - T3)
  im[3] = bi - dr;
}

// Packed spectra of the columns of matrix rows 2r - 1 (re) and 2r (im) from
// F[r] and F[2R - r]: as the separation of ForwardColumns.
inline void SeparateInto(double* re, double* im, int h, V fr, V fi, V gr, V gi) {
  const V half = Splat(0.5);
  ColStore(re, h, half * (fr + gr), half * (fi + gi));
  ColStore(im, h, half * (fi - gi), half * (gr - fr));
}

// The elements of columns m + o .. of the rows of the sequences c at their
// rows SplitRow(c, k1) (rowsA) and SplitRow(c, k2) (rowsB), combined into
// X[k1 + m R/2] (ar, ai) and X[k2 + m R/2] (br, bi), m = 0..3.
inline void CombinedPairs(const double* x, int32_t C, const int32_t* rowsA, const int32_t* rowsB, int64_t m, V* ar,
                          V* ai, V* br, V* bi) {
  FFTK_UNROLL
  for (int c = 0; c < 4; c++) {
    const double* a = x + int64_t(rowsA[c]) * C + m;
    const double* b = x + int64_t(rowsB[c]) * C + m;
    ar[c] = LdU(a);
    ai[c] = LdU(a + W);
    br[c] = LdU(b);
    bi[c] = LdU(b + W);
  }
  CombineFour(ar, ai);
  CombineFour(br, bi);
}

// Combines the set of 0 (rows 0, R/4, R/2, 3R/4 and R) into the packed
// spectra Y of ForwardColumns, in place; the other sets are combined on the
// way into their row transforms (CombineGroup).
inline void CombineSetZero(double* x, int32_t R, int32_t C) {
  int32_t rowsA[4], rowsB[4];
  FFTK_UNROLL
  for (int c = 0; c < 4; c++) {
    rowsA[c] = SplitRow(c, 0, R);
    rowsB[c] = SplitRow(c, R / 4, R);
  }
  for (int32_t m = 0; m < C; m += 8) {
    FFTK_UNROLL
    for (int h = 0; h < H; h++) {
      V ar[4], ai[4], br[4], bi[4];
      CombinedPairs(x, C, rowsA, rowsB, m + 2 * W * h, ar, ai, br, bi);
      auto row = [&](int32_t r) { return x + int64_t(r) * C + m; };
      // k1 = 0: X[0] (row 0), X[R/2] with X[3R/2] (rows R - 1, R), X[R] (row 2R - 1)
      ColStore(row(0), h, ar[0], ai[0]);
      ColStore(row(2 * R - 1), h, ar[2], ai[2]);
      SeparateInto(row(R - 1), row(R), h, ar[1], ai[1], ar[3], ai[3]);
      // k2 = R/4: X[R/4] with X[7R/4] (rows R/2 - 1, R/2), X[3R/4] with X[5R/4]
      SeparateInto(row(R / 2 - 1), row(R / 2), h, br[0], bi[0], br[3], bi[3]);
      SeparateInto(row(3 * R / 2 - 1), row(3 * R / 2), h, br[1], bi[1], br[2], bi[2]);
    }
  }
}

// The rows j, R/2 - j, R/2 + j and R - j of the set of j (0 < j < R/4):
// the combination of their elements in columns m .. m + 7, as the packed
// spectra Y of those columns, into sc (row k's real parts at sc + 16 k, its
// imaginary parts at sc + 16 k + 8).
inline void CombineGroup(const double* x, int32_t C, const int32_t* rowsA, const int32_t* rowsB, int32_t m,
                         double* sc) {
  FFTK_UNROLL
  for (int h = 0; h < H; h++) {
    V ar[4], ai[4], br[4], bi[4];
    CombinedPairs(x, C, rowsA, rowsB, m + 2 * W * h, ar, ai, br, bi);  // X[j + m R/2], X[R/2 - j + m R/2]
    SeparateInto(sc, sc + 8, h, ar[0], ai[0], br[3], bi[3]);        // r = j
    SeparateInto(sc + 16, sc + 24, h, br[0], bi[0], ar[3], ai[3]);  // r = R/2 - j
    SeparateInto(sc + 32, sc + 40, h, ar[1], ai[1], br[2], bi[2]);  // r = R/2 + j
    SeparateInto(sc + 48, sc + 56, h, br[1], bi[1], ar[2], ai[2]);  // r = R - j
  }
}

// The rows of the set of j (0 < j < R/4).
inline void SetRows(int32_t R, int32_t j, int32_t* rho) {
  rho[0] = j;
  rho[1] = R / 2 - j;
  rho[2] = R / 2 + j;
  rho[3] = R - j;
}

// Forward transform of the rows of the set of j (0 < j < R/4), combined on
// the way in: ForwardRowsIn with CombineGroup in its gather, so the
// set's rows are read once.
inline void ForwardSetRowsIn(const KernelPlan& p, const double* x, int32_t R, int32_t C, int32_t j, double unit,
                             double* rb) {
  int32_t rho[4];
  SetRows(R, j, rho);
  int32_t rowsA[4], rowsB[4];
  FFTK_UNROLL
  for (int c = 0; c < 4; c++) {
    rowsA[c] = SplitRow(c, j, R);
    rowsB[c] = SplitRow(c, R / 2 - j, R);
  }
  alignas(32) double sc[64];
  const double* re[4] = {sc, sc + 16, sc + 32, sc + 48};
  const double* im[4] = {sc + 8, sc + 24, sc + 40, sc + 56};
  WalkRowTwiddles<8>(rho, unit, C, [&](int32_t m0, RowTwiddles* tw) {
    CombineGroup(x, C, rowsA, rowsB, m0, sc);
    FFTK_UNROLL
    for (int32_t mm = 0; mm < 8; mm += W) TwiddleIntoElements<false>(re, im, mm, rb, m0 + mm, tw);
  });
  RowStages<1>(p, rb, C);
}

// The rows of the set of 0 that are not combined on the way in (row 0 and
// the rows R/4, R/2, 3R/4 and R).
constexpr int32_t SpecialRow(int k, int32_t R) { return k == 3 ? R : (k + 1) * R / 4; }

// The forward row pass's block of the set of 0: combined, then row 0 and
// the others transformed.
inline void ForwardSplitSetZero(const KernelPlan& p, double* x, int32_t R, int32_t C, double unit, double* rb) {
  CombineSetZero(x, R, C);
  ForwardRowZero(p, x, C, rb);
  const int32_t special[4] = {SpecialRow(0, R), SpecialRow(1, R), SpecialRow(2, R), SpecialRow(3, R)};
  ForwardRows<true>(p, x, R, C, special, unit, rb);
}

// The sets hold disjoint rows: they run in parallel, each with the row
// buffer of its lane (the set of 0 and its special rows as one block).
inline void ForwardSplitRowPass(const KernelPlan& p, double* x, int32_t R, int32_t C, double unit) {
  fftk::OverBlocks(p, R / 4, [&](int64_t j, const KernelPlan& lane) {
    double* rb = Align64(lane.RowBuffer);
    if (j > 0) {
      int32_t rho[4];
      SetRows(R, int32_t(j), rho);
      ForwardSetRowsIn(lane, x, R, C, int32_t(j), unit, rb);
      return StoreRowValues(lane, x, C, rho, rb);
    }
    ForwardSplitSetZero(lane, x, R, C, unit, rb);
  });
}

// F[r] and F[2R - r] of a frequency row r (1 <= r < R) from the packed
// spectra Y of its matrix rows 2r - 1 (re) and 2r (im), half h.
inline void FrequencyPair(const double* re, const double* im, int h, V& fr, V& fi, V& gr, V& gi) {
  V pa, pb, qa, qb;
  ColLoad(re, h, pa, pb);
  ColLoad(im, h, qa, qb);
  fr = pa - qb;
  fi = qa + pb;
  gr = pa + qb;
  gi = pb - qa;
}

// The butterflies of k1 (a, with twiddles w1; untwiddled for k1 = 0) and k2
// (b, w2) of the first decimation-in-frequency level, out to the elements
// Q_q[k1], Q_q[k2] at their rows rowsA[q], rowsB[q], columns m ...
template <bool FirstTwiddled>
inline void SplitPairsOut(double* x, int32_t C, const int32_t* rowsA, const int32_t* rowsB, const Twiddles3& w1,
                          const Twiddles3& w2, int64_t m, V* ar, V* ai, V* br, V* bi) {
  Butterfly4V<-1, FirstTwiddled>(ar[0], ai[0], ar[1], ai[1], ar[2], ai[2], ar[3], ai[3], w1.w1r, w1.w1i, w1.w2r,
                                 w1.w2i, w1.w3r, w1.w3i);
  Butterfly4V<-1, true>(br[0], bi[0], br[1], bi[1], br[2], bi[2], br[3], bi[3], w2.w1r, w2.w1i, w2.w2r, w2.w2i,
                        w2.w3r, w2.w3i);
  FFTK_UNROLL
  for (int q = 0; q < 4; q++) {
    double* a = x + int64_t(rowsA[q]) * C + m;
    double* b = x + int64_t(rowsB[q]) * C + m;
    StU(a, ar[q]);
    StU(a + W, ai[q]);
    StU(b, br[q]);
    StU(b + W, bi[q]);
  }
}

// Inverse: the first decimation-in-frequency level of the set of 0, from the
// rows' spectra Y (as the gather of InverseColumns reads them) into the
// elements Q_q[0], Q_q[R/4] at their rows SplitRow, in place; the other sets
// are split on the way out of their row transforms (SplitGroup).
inline void SplitSetZero(const KernelPlan& p, double* x, int32_t R, int32_t C) {
  const double* table = TwiddleTable(p, R);
  const Twiddles3 w1 = LoadTwiddles3<-1>(table, R, 0);
  const Twiddles3 w2 = LoadTwiddles3<-1>(table, R, R / 4);
  int32_t rowsA[4], rowsB[4];
  FFTK_UNROLL
  for (int q = 0; q < 4; q++) {
    rowsA[q] = SplitRow(q, 0, R);
    rowsB[q] = SplitRow(q, R / 4, R);
  }
  for (int32_t m = 0; m < C; m += 8) {
    auto row = [&](int32_t r) { return x + int64_t(r) * C + m; };
    FFTK_UNROLL
    for (int h = 0; h < H; h++) {
      V ar[4], ai[4], br[4], bi[4];  // a, b, c, d of the butterflies of 0 and R/4
      // k1 = 0: F[0], F[R/2], F[R], F[3R/2]
      ColLoad(row(0), h, ar[0], ai[0]);
      ColLoad(row(2 * R - 1), h, ar[2], ai[2]);
      FrequencyPair(row(R - 1), row(R), h, ar[1], ai[1], ar[3], ai[3]);
      // k2 = R/4: F[R/4], F[3R/4], F[5R/4], F[7R/4]
      FrequencyPair(row(R / 2 - 1), row(R / 2), h, br[0], bi[0], br[3], bi[3]);
      FrequencyPair(row(3 * R / 2 - 1), row(3 * R / 2), h, br[1], bi[1], br[2], bi[2]);
      SplitPairsOut<false>(x, C, rowsA, rowsB, w1, w2, m + 2 * W * h, ar, ai, br, bi);
    }
  }
}

// The first level of the butterflies of j and R/2 - j (0 < j < R/4) for
// columns m .. m + 7, from the spectra Y of the set's rows in sc (laid out as
// CombineGroup writes them) into the elements Q_q at their rows.
inline void SplitGroup(double* x, int32_t C, const int32_t* rowsA, const int32_t* rowsB, const Twiddles3& w1,
                       const Twiddles3& w2, int32_t m, const double* sc) {
  FFTK_UNROLL
  for (int h = 0; h < H; h++) {
    V ar[4], ai[4], br[4], bi[4];
    FrequencyPair(sc, sc + 8, h, ar[0], ai[0], br[3], bi[3]);        // r = j: F[j], F[2R - j]
    FrequencyPair(sc + 16, sc + 24, h, br[0], bi[0], ar[3], ai[3]);  // r = R/2 - j: F[R/2 - j], F[3R/2 + j]
    FrequencyPair(sc + 32, sc + 40, h, ar[1], ai[1], br[2], bi[2]);  // r = R/2 + j: F[R/2 + j], F[3R/2 - j]
    FrequencyPair(sc + 48, sc + 56, h, br[1], bi[1], ar[2], ai[2]);  // r = R - j: F[R - j], F[R + j]
    SplitPairsOut<true>(x, C, rowsA, rowsB, w1, w2, m + 2 * W * h, ar, ai, br, bi);
  }
}

// Inverse transform of the elements of the rows of the set of j (0 < j <
// R/4), split on the way out: InverseRowsOut with SplitGroup in its
// output.
inline void InverseSetRowsOut(const KernelPlan& p, double* x, int32_t R, int32_t C, int32_t j, double unit, double* rb) {
  int32_t rho[4];
  SetRows(R, j, rho);
  RowStages<-1>(p, rb, C);
  const RowPositions at(p, C);
  int32_t rowsA[4], rowsB[4];
  FFTK_UNROLL
  for (int q = 0; q < 4; q++) {
    rowsA[q] = SplitRow(q, j, R);
    rowsB[q] = SplitRow(q, R / 2 - j, R);
  }
  const double* table = TwiddleTable(p, R);
  const Twiddles3 w1 = LoadTwiddles3<-1>(table, R, j);
  const Twiddles3 w2 = LoadTwiddles3<-1>(table, R, R / 2 - j);
  alignas(32) double sc[64];
  double* reRows[4] = {sc, sc + 16, sc + 32, sc + 48};
  double* imRows[4] = {sc + 8, sc + 24, sc + 40, sc + 56};
  WalkRowTwiddles<8>(rho, unit, C, [&](int32_t m0, RowTwiddles* tw) {
    FFTK_UNROLL
    for (int32_t mm = 0; mm < 8; mm += W) TwiddleOutOfElements<false>(rb, at, m0 + mm, reRows, imRows, mm, tw);
    SplitGroup(x, C, rowsA, rowsB, w1, w2, m0, sc);
  });
}

// The inverse row pass's block of the set of 0: row 0 and the rows R/4,
// R/2, 3R/4 and R transformed, then the set split.
inline void InverseSplitSetZero(const KernelPlan& p, double* z, int32_t R, int32_t C, double unit, double* rb) {
  InverseRowZero(p, z, C, rb);
  const int32_t special[4] = {SpecialRow(0, R), SpecialRow(1, R), SpecialRow(2, R), SpecialRow(3, R)};
  InverseRows<true>(p, z, C, special, unit, rb);
  SplitSetZero(p, z, R, C);
}

inline void InverseSplitRowPass(const KernelPlan& p, double* z, int32_t R, int32_t C, double unit) {
  fftk::OverBlocks(p, R / 4, [&](int64_t j, const KernelPlan& lane) {
    double* rb = Align64(lane.RowBuffer);
    if (j > 0) {
      int32_t rho[4];
      SetRows(R, int32_t(j), rho);
      LoadRowElements<false>(z, C, rho, rb);
      return InverseSetRowsOut(lane, z, R, C, int32_t(j), unit, rb);
    }
    InverseSplitSetZero(lane, z, R, C, unit, rb);
  });
}

// Inverse: the quarter q of the G groups of columns m0 .. m0 + 8G - 1,
// transformed and handed to the sink as the output rows 4 i + c.
template <int G, class Sink>
void InverseSplitColumns(const KernelPlan& p, const double* x, int32_t R, int32_t C, int32_t m0, double* const* cbs, int q,
                         double scale, Sink& sink) {
  const int32_t n = R / 2;
  for (int32_t k = 0; k < n; k++) {
    const double* row = x + int64_t(SplitRow(q, k, R)) * C + m0;
    if (k + kAhead < n) {
      const double* ahead = x + int64_t(SplitRow(q, k + kAhead, R)) * C + m0;
      FFTK_UNROLL
      for (int g = 0; g < G; g++) __builtin_prefetch(ahead + 8 * g);
    }
    FFTK_UNROLL
    for (int g = 0; g < G; g++) {
      double* e = cbs[g] + int64_t(k) * kElement;
      FFTK_UNROLL
      for (int u = 0; u < kElement; u += W) St(e + u, LdU(row + 8 * g + u));
    }
  }
  FFTK_UNROLL
  for (int g = 0; g < G; g++) Stages<-1>(p, cbs[g], n, n);
  const int c = q == 1 ? 2 : q == 2 ? 1 : q;
  const V s = Splat(scale);
  const Positions at(p, n);
  alignas(32) double run[4 + 8 * G + kRunPad];
  for (double& u : run) u = 0.0;
  double* const v = run + 4;
  for (int32_t i = 0; i < n; i++) {
    const int64_t l = 4 * int64_t(i) + c;
    if (!sink.Wants(l * C + m0, 8 * G)) continue;
    // The limbs of a row are far from the previous row's: fetch them a few
    // rows of this quarter ahead.
    if (i + kDepositAhead < n) sink.Prefetch((l + 4 * kDepositAhead) * C + m0, 8 * G);
    FFTK_UNROLL
    for (int g = 0; g < G; g++) {
      const double* e = cbs[g] + at(i);
      FFTK_UNROLL
      for (int h = 0; h < H; h++) {
        const int o = 2 * W * h;
        ColStore(v + 8 * g, h, s * Ld(e + o), s * Ld(e + o + W));
      }
    }
    sink.template Run<G>(l * C + m0, v);
  }
}

// The outputs of a split inverse are not handed on from the column walks:
// a walk's outputs of one row reach a few limbs a third of a row away from
// the previous row's, and adding into limbs spread that far waits on memory
// at every row (the loads of a read-modify-write stall where the stores of
// a plain copy do not). The walks leave the outputs in the matrix instead,
// output row 4 i + c of quarter q in the row that held element i of q, which
// the walk has read before (the rows of the quarters are disjoint), and a
// pass down the output rows then hands them on in order, each row from one
// contiguous matrix row to contiguous limbs.
inline int32_t StagingRow(int64_t l, int32_t R) {
  const int c = int(l % 4);
  return SplitRow(c == 1 ? 2 : c == 2 ? 1 : c, int32_t(l / 4), R);
}

// Receives the outputs of the walks into their staging rows, for the rows
// the final sink wants.
template <class Sink>
struct StagingSink {
  double* z;
  int32_t R, C;
  const Sink& sink;
  bool stream;
  template <int G>
  void Run(int64_t t0, const double* v) {
    double* row = z + int64_t(StagingRow(t0 / C, R)) * C + t0 % C;
    if (stream) {
      FFTK_UNROLL
      for (int k = 0; k < 8 * G; k += W) StStream(row + k, Ld(v + k));
      return;
    }
    FFTK_UNROLL
    for (int k = 0; k < 8 * G; k += W) StU(row + k, Ld(v + k));
  }
  bool Wants(int64_t t0, int count) const { return sink.Wants(t0, count); }
  void Prefetch(int64_t t0, int count) {
    if (stream) return;
    const double* row = z + int64_t(StagingRow(t0 / C, R)) * C + t0 % C;
    for (int k = 0; k < count; k += 8) __builtin_prefetch(row + k, 1);
  }
};

// Output rows per block of the pass that hands the staged outputs on.
constexpr int32_t kStagedRows = 16;

// Hands the staged outputs to the sink, row by row, 32 values at a time (8
// when the rows are shorter), with the zeros around them that the sink reads.
// The blocks of rows run in parallel, even blocks and then odd ones: the
// limbs of neighbouring rows meet at the row's border, never further.
template <class Sink>
void HandOnStaged(const KernelPlan& p, const double* z, int32_t R, int32_t C, Sink& sink) {
  const int64_t rows = 2 * int64_t(R), blocks = (rows + kStagedRows - 1) / kStagedRows;
  auto block = [&](int64_t b) {
    alignas(32) double run[4 + 32 + kRunPad];
    for (double& u : run) u = 0.0;
    double* const v = run + 4;
    const int64_t last = (b + 1) * kStagedRows < rows ? (b + 1) * kStagedRows : rows;
    for (int64_t l = b * kStagedRows; l < last; l++) {
      if (!sink.Wants(l * C, C)) continue;
      const double* row = z + int64_t(StagingRow(l, R)) * C;
      if (C % 32 == 0) {
        for (int32_t m = 0; m < C; m += 32) {
          if (!sink.Wants(l * C + m, 32)) continue;
          FFTK_UNROLL
          for (int k = 0; k < 32; k += W) St(v + k, LdU(row + m + k));
          sink.template Run<4>(l * C + m, v);
        }
      } else {
        for (int32_t m = 0; m < C; m += 8) {
          if (!sink.Wants(l * C + m, 8)) continue;
          FFTK_UNROLL
          for (int k = 0; k < 8; k += W) St(v + k, LdU(row + m + k));
          sink.template Run<1>(l * C + m, v);
        }
      }
    }
  };
  if (ThreadCount() == 1 || !p.Parallel) {
    for (int64_t b = 0; b < blocks; b++) block(b);
    return;
  }
  for (int64_t phase = 0; phase < 2; phase++)
    ParallelBlocks(0, (blocks - phase + 1) / 2, 1, [&](int64_t first, int64_t end) {
      for (int64_t k = first; k < end; k++) block(2 * k + phase);
    });
}

// The walks run in parallel, each quarter of a walk in its own columns and
// rows, with the group buffers of its lane; then the outputs are handed on.
// A long transform stages its outputs past the caches: the hand-on pass
// reads them long after the caches have let them go.
template <class Sink>
void InverseSplitColumnPass(const KernelPlan& p, double* z, int32_t R, int32_t C, double scale, Sink& sink) {
  double* probe[kMaxGroups];
  const int G = GroupsPerWalk(C, SplitGroupBuffers(p, R, probe));
  StagingSink<Sink> staging{z, R, C, sink, p.Stream && reinterpret_cast<uintptr_t>(z) % 64 == 0};
  // The quarters of a walk read and stage into their own rows only: each
  // is a block of its own.
  fftk::OverBlocks(p, 4 * WalkCount(C, G), [&](int64_t k, const KernelPlan& lane) {
    const int32_t m0 = int32_t(k / 4) * 8 * G;
    const int q = int(k % 4);
    double* cbs[kMaxGroups];
    SplitGroupBuffers(lane, R, cbs);
    switch (G) {
      case 4: InverseSplitColumns<4>(lane, z, R, C, m0, cbs, q, scale, staging); break;
      case 2: InverseSplitColumns<2>(lane, z, R, C, m0, cbs, q, scale, staging); break;
      default: InverseSplitColumns<1>(lane, z, R, C, m0, cbs, q, scale, staging); break;
    }
    if (lane.Stream) StreamFence();
  });
  HandOnStaged(p, z, R, C, sink);
}
