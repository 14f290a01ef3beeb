// The whole forward and inverse transforms, and the point-wise product.
// Part of the transform kernels: included by fft_kernels.h inside the
// namespace of one vector width (FFTK_NS, FFTK_WIDTH); no state of its own.

// ---------------------------------------------------------- whole transforms

// The forward transform of x[0 .. L), of which only the first `rows` rows
// are read: the others are taken as zeros.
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
      Forward ? ForwardRows<true>(lane, x, R, C, rows, unit, rb) : InverseRows<true>(lane, x, R, C, rows, unit, rb);
    else
      Forward ? ForwardRows<false>(lane, x, R, C, rows, unit, rb) : InverseRows<false>(lane, x, R, C, rows, unit, rb);
  });
}

inline void ForwardTransform(const KernelPlan& p, double* x, int32_t R, int32_t C, double unit, int32_t rows) {
  if (R >= p.SplitRows) {
    ForwardSplitColumnPass(p, x, R, C, rows);
    ForwardSplitRowPass(p, x, R, C, unit);
    return;
  }
  ForwardColumnPass(p, x, R, C, rows);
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

// Complex products of n interleaved pairs, W at a time.
inline void PairProducts(const double* a, const double* b, double* out, int64_t n) {
  int64_t k = 0;
  for (; k + W <= n; k += W) {
    V a0 = LdU(a + 2 * k), a1 = LdU(a + 2 * k + W);
    V b0 = LdU(b + 2 * k), b1 = LdU(b + 2 * k + W);
#if FFTK_WIDTH == 2
    const VI even = {0, 2}, odd = {1, 3};
#else
    const VI even = {0, 4, 2, 6}, odd = {1, 5, 3, 7};
#endif
    V ar = __builtin_shuffle(a0, a1, even), ai = __builtin_shuffle(a0, a1, odd);
    V br = __builtin_shuffle(b0, b1, even), bi = __builtin_shuffle(b0, b1, odd);
    V pr = ar * br - ai * bi, pi = ar * bi + ai * br;
    StU(out + 2 * k, __builtin_shuffle(pr, pi, even));
    StU(out + 2 * k + W, __builtin_shuffle(pr, pi, odd));
  }
  for (; k < n; k++) {
    double ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
    out[2 * k] = ar * br - ai * bi;
    out[2 * k + 1] = ar * bi + ai * br;
  }
}

