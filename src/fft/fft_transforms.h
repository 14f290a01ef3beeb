// The whole forward and inverse transforms, and the point-wise product.
// Part of the transform kernels: included by fft_kernels.h inside the
// namespace of one vector width (FFTK_NS, FFTK_WIDTH); no state of its own.

// ---------------------------------------------------------- whole transforms

// The row passes of the unsplit transforms: block 0 is row 0, block k of
// 1 .. R/4 - 1 the rows 4k - 3 .. 4k, block R/4 the last four rows (row R,
// the last of them, holds real values only). The blocks hold disjoint rows
// and run in parallel, each with the row buffer of its lane.
template <bool Forward>
inline void RowPass(const KernelPlan& p, double* x, int32_t R, int32_t C, double unit) {
  fftk::OverBlocks(p, R / 4 + 1, [&](int64_t k, const KernelPlan& lane) {
    double* rb = Align64(lane.RowBuffer);
    if (k == 0) return Forward ? ForwardRowZero(lane, x, C, rb) : InverseRowZero(lane, x, C, rb);
    const int32_t rho = k == R / 4 ? R - 3 : 4 * int32_t(k) - 3;
    const int32_t rows[4] = {rho, rho + 1, rho + 2, rho + 3};
    if (k == R / 4)
      Forward ? ForwardRows<true>(lane, x, R, C, rows, unit, rb) : InverseRows<true>(lane, x, C, rows, unit, rb);
    else
      Forward ? ForwardRows<false>(lane, x, R, C, rows, unit, rb) : InverseRows<false>(lane, x, C, rows, unit, rb);
  });
}

// The forward transform into x of the first `rows` rows of src (the others
// taken as zeros); src may be x itself (ArrayRows).
template <class Source>
void ForwardTransform(const KernelPlan& p, const Source& src, double* x, int32_t R, int32_t C, double unit,
                      int32_t rows) {
  if (R >= p.SplitRows) {
    ForwardSplitColumnPass(p, src, x, R, C, rows);
    ForwardSplitRowPass(p, x, R, C, unit);
    return;
  }
  ForwardColumnPass(p, src, x, R, C, rows);
  RowPass<true>(p, x, R, C, unit);
}

template <class Sink>
void InverseTransform(const KernelPlan& p, double* z, int32_t L, int32_t R, int32_t C, double unit, Sink& sink) {
  if (R >= p.SplitRows) {
    InverseSplitRowPass(p, z, R, C, unit);
    InverseSplitColumnPass(p, z, R, C, 0.5 / L, sink);
    return;
  }
  RowPass<false>(p, z, R, C, unit);
  InverseColumnPass(p, z, R, C, 0.5 / L, sink);
}


inline void Inverse(const KernelPlan& p, double* z, int32_t L, int32_t R, int32_t C, double unit, double* r,
                    int32_t lower, int32_t upper) {
  DepositSink sink{r, lower, upper};
  InverseTransform(p, z, L, R, C, unit, sink);
}

inline void InverseValues(const KernelPlan& p, double* z, int32_t L, int32_t R, int32_t C, double unit, double* out) {
  ValuesSink sink{out};
  InverseTransform(p, z, L, R, C, unit, sink);
}

// W interleaved complex pairs from x as their real and imaginary parts, and back.
#if FFTK_WIDTH == 2
inline constexpr VI kEvenLanes = {0, 2}, kOddLanes = {1, 3};
#else
inline constexpr VI kEvenLanes = {0, 4, 2, 6}, kOddLanes = {1, 5, 3, 7};
#endif
inline void LoadPairs(const double* x, V& re, V& im) {
  const V x0 = LdU(x), x1 = LdU(x + W);
  re = __builtin_shuffle(x0, x1, kEvenLanes);
  im = __builtin_shuffle(x0, x1, kOddLanes);
}
inline void StorePairs(double* x, V re, V im) {
  StU(x, __builtin_shuffle(re, im, kEvenLanes));
  StU(x + W, __builtin_shuffle(re, im, kOddLanes));
}

// Complex products of n interleaved pairs, W at a time.
inline void PairProducts(const double* a, const double* b, double* out, int64_t n) {
  int64_t k = 0;
  for (; k + W <= n; k += W) {
    V ar, ai, br, bi;
    LoadPairs(a + 2 * k, ar, ai);
    LoadPairs(b + 2 * k, br, bi);
    StorePairs(out + 2 * k, ar * br - ai * bi, ar * bi + ai * br);
  }
  for (; k < n; k++) {
    double ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
    out[2 * k] = ar * br - ai * bi;
    out[2 * k + 1] = ar * bi + ai * br;
  }
}

// a b + c d for n interleaved pairs, each product formed as PairProducts
// forms it and the two then added: the bits of two PairProducts and an
// addition, in one pass. out may be any of the factors.
inline void PairProductSums(const double* a, const double* b, const double* c, const double* d, double* out,
                            int64_t n) {
  int64_t k = 0;
  for (; k + W <= n; k += W) {
    V ar, ai, br, bi, cr, ci, dr, di;
    LoadPairs(a + 2 * k, ar, ai);
    LoadPairs(b + 2 * k, br, bi);
    LoadPairs(c + 2 * k, cr, ci);
    LoadPairs(d + 2 * k, dr, di);
    const V pr = ar * br - ai * bi, pi = ar * bi + ai * br;
    const V qr = cr * dr - ci * di, qi = cr * di + ci * dr;
    StorePairs(out + 2 * k, pr + qr, pi + qi);
  }
  for (; k < n; k++) {
    double ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
    double cr = c[2 * k], ci = c[2 * k + 1], dr = d[2 * k], di = d[2 * k + 1];
    const double pr = ar * br - ai * bi, pi = ar * bi + ai * br;
    const double qr = cr * dr - ci * di, qi = cr * di + ci * dr;
    out[2 * k] = pr + qr;
    out[2 * k + 1] = pi + qi;
  }
}

// ------------------------------------------------ the product in one pass
//
// A product's second factor needs its spectrum only for the point-wise
// product, and the product only for the inverse: its forward row pass, the
// product and the inverse row pass meet in the same rows, so each block of
// rows goes through all three while it sits in the row buffer, and neither
// the second factor's spectrum nor the product spectrum is stored. The
// operations are those of ForwardTransform, SpectrumProduct and
// InverseTransform in turn, on the same values: the outputs are the same
// bits.

// The point-wise products a b of row 0 (the packed half-spectrum [0 .. C))
// as SpectrumProduct forms them, into out (which may be b).
inline void ProductOfRowZero(const double* a, const double* b, double* out, int32_t C) {
  const double first = a[0] * b[0], last = a[C - 1] * b[C - 1];
  PairProducts(a + 1, b + 1, out + 1, C / 2 - 1);
  out[0] = first;
  out[C - 1] = last;
}

// ... of the four rows rho at their places (of row R its first C/2 values,
// the ones the inverse reads).
inline void ProductOfRows(const double* a, const double* b, double* out, int32_t R, int32_t C, const int32_t* rho) {
  FFTK_UNROLL
  for (int k = 0; k < 4; k++) {
    const int64_t at = int64_t(2 * rho[k] - 1) * C;
    PairProducts(a + at, b + at, out + at, rho[k] == R ? C / 2 : C);
  }
}

// The second element buffer of a row block: after the C elements of the
// first, in the same lane's row buffer (32T doubles hold both).
inline double* SecondRowElements(double* rb, int32_t C) { return Align64(rb + int64_t(C) * kElement); }

// The fused row pass of the unsplit transforms, blocks as RowPass.
inline void ProductRowPass(const KernelPlan& p, const double* a, double* x, int32_t R, int32_t C, double unit) {
  fftk::OverBlocks(p, R / 4 + 1, [&](int64_t k, const KernelPlan& lane) {
    double* rb = Align64(lane.RowBuffer);
    if (k == 0) {
      ForwardRowZero(lane, x, C, rb);
      ProductOfRowZero(a, x, x, C);
      return InverseRowZero(lane, x, C, rb);
    }
    const int32_t rho = k == R / 4 ? R - 3 : 4 * int32_t(k) - 3;
    const int32_t rows[4] = {rho, rho + 1, rho + 2, rho + 3};
    if (k == R / 4) {
      ForwardRows<true>(lane, x, R, C, rows, unit, rb);
      ProductOfRows(a, x, x, R, C, rows);
      return InverseRows<true>(lane, x, C, rows, unit, rb);
    }
    double* product = SecondRowElements(rb, C);
    ForwardRowsIn<false>(lane, x, R, C, rows, unit, rb);
    ProductOfElements(lane, a, C, rows, rb, product);
    InverseRowsOut<false>(lane, x, C, rows, unit, product);
  });
}

// The fused row pass of the split transforms, blocks as the split row passes.
inline void ProductSplitRowPass(const KernelPlan& p, const double* a, double* x, int32_t R, int32_t C, double unit) {
  fftk::OverBlocks(p, R / 4, [&](int64_t j, const KernelPlan& lane) {
    double* rb = Align64(lane.RowBuffer);
    if (j == 0) {
      ForwardSplitSetZero(lane, x, R, C, unit, rb);
      const int32_t special[4] = {SpecialRow(0, R), SpecialRow(1, R), SpecialRow(2, R), SpecialRow(3, R)};
      ProductOfRowZero(a, x, x, C);
      ProductOfRows(a, x, x, R, C, special);
      return InverseSplitSetZero(lane, x, R, C, unit, rb);
    }
    int32_t rho[4];
    SetRows(R, int32_t(j), rho);
    double* product = SecondRowElements(rb, C);
    ForwardSetRowsIn(lane, x, R, C, int32_t(j), unit, rb);
    ProductOfElements(lane, a, C, rho, rb, product);
    InverseSetRowsOut(lane, x, R, C, int32_t(j), unit, product);
  });
}

// The product of the spectrum a (left as it is) and that of the values at
// x, of which only the first `rows` rows are read, inverse transformed into
// the sink: ForwardTransform, SpectrumProduct and InverseTransform in one.
template <class Source, class Sink>
void ProductTransform(const KernelPlan& p, const double* a, const Source& src, double* x, int32_t L, int32_t R,
                      int32_t C, double unit, int32_t rows, Sink& sink) {
  if (R >= p.SplitRows) {
    ForwardSplitColumnPass(p, src, x, R, C, rows);
    ProductSplitRowPass(p, a, x, R, C, unit);
    InverseSplitColumnPass(p, x, R, C, 0.5 / L, sink);
    return;
  }
  ForwardColumnPass(p, src, x, R, C, rows);
  ProductRowPass(p, a, x, R, C, unit);
  InverseColumnPass(p, x, R, C, 0.5 / L, sink);
}

template <class Source>
void ProductInverse(const KernelPlan& p, const double* a, const Source& src, double* x, int32_t L, int32_t R,
                    int32_t C, double unit, int32_t rows, double* r, int32_t lower, int32_t upper) {
  DepositSink sink{r, lower, upper};
  ProductTransform(p, a, src, x, L, R, C, unit, rows, sink);
}

// ------------------------------------------------ the square of a spectrum
//
// A square needs its factor's spectrum (kept for the other pieces of a
// piece product) and the inverse of its point-wise square: each block of
// rows is squared as the inverse row pass loads it, from the spectrum a into
// z, so the squared spectrum is never stored whole. The operations are
// those of SpectrumProduct(a, a, z) and InverseTransform(z) in turn, on the
// same values: the outputs are the same bits.

// The squares of four full rows rho (rho < R) of a into the elements of
// out in natural order, as LoadRowElements would load them from z.
inline void SquareOfElements(const double* a, int32_t C, const int32_t* rho, double* out) {
  RowElementProducts(a, C, rho, out, [](int32_t, const double* first) { return first; });
}

// The squaring inverse row pass of the unsplit transforms, blocks as RowPass.
inline void SquareRowPass(const KernelPlan& p, const double* a, double* z, int32_t R, int32_t C, double unit) {
  fftk::OverBlocks(p, R / 4 + 1, [&](int64_t k, const KernelPlan& lane) {
    double* rb = Align64(lane.RowBuffer);
    if (k == 0) {
      ProductOfRowZero(a, a, z, C);
      return InverseRowZero(lane, z, C, rb);
    }
    const int32_t rho = k == R / 4 ? R - 3 : 4 * int32_t(k) - 3;
    const int32_t rows[4] = {rho, rho + 1, rho + 2, rho + 3};
    if (k == R / 4) {
      ProductOfRows(a, a, z, R, C, rows);
      return InverseRows<true>(lane, z, C, rows, unit, rb);
    }
    SquareOfElements(a, C, rows, rb);
    InverseRowsOut<false>(lane, z, C, rows, unit, rb);
  });
}

// ... of the split transforms, blocks as the split row passes.
inline void SquareSplitRowPass(const KernelPlan& p, const double* a, double* z, int32_t R, int32_t C, double unit) {
  fftk::OverBlocks(p, R / 4, [&](int64_t j, const KernelPlan& lane) {
    double* rb = Align64(lane.RowBuffer);
    if (j == 0) {
      const int32_t special[4] = {SpecialRow(0, R), SpecialRow(1, R), SpecialRow(2, R), SpecialRow(3, R)};
      ProductOfRowZero(a, a, z, C);
      ProductOfRows(a, a, z, R, C, special);
      return InverseSplitSetZero(lane, z, R, C, unit, rb);
    }
    int32_t rho[4];
    SetRows(R, int32_t(j), rho);
    SquareOfElements(a, C, rho, rb);
    InverseSetRowsOut(lane, z, R, C, int32_t(j), unit, rb);
  });
}

// The inverse of the point-wise square of the spectrum a (unchanged) through
// the work array z, deposited as Inverse deposits.
inline void SquareInverse(const KernelPlan& p, const double* a, double* z, int32_t L, int32_t R, int32_t C, double unit,
                          double* r, int32_t lower, int32_t upper) {
  DepositSink sink{r, lower, upper};
  if (R >= p.SplitRows) {
    SquareSplitRowPass(p, a, z, R, C, unit);
    InverseSplitColumnPass(p, z, R, C, 0.5 / L, sink);
    return;
  }
  SquareRowPass(p, a, z, R, C, unit);
  InverseColumnPass(p, z, R, C, 0.5 / L, sink);
}
