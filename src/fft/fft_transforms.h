// The whole forward and inverse transforms, and the point-wise product.
// Part of the transform kernels: included by fft_kernels.h inside the
// namespace of one vector width (FFTK_NS, FFTK_WIDTH); no state of its own.

// ---------------------------------------------------------- whole transforms

// The forward transform of x[0 .. L), of which only the first `rows` rows
// are read: the others are taken as zeros.
inline void ForwardTransform(const KernelPlan& p, double* x, int32_t R, int32_t C, double unit, int32_t rows) {
  double* rb = Align64(p.RowBuffer);
  if (R >= p.SplitRows) {
    ForwardSplitColumnPass(p, x, R, C, rows);
    ForwardSplitRowPass(p, x, R, C, unit, rb);
    return;
  }
  ForwardColumnPass(p, x, R, C, rows);
  ForwardRowZero(p, x, C, rb);
  // Row R, the last of the last four, holds real values only.
  for (int32_t rho = 1; rho + 4 <= R; rho += 4) {
    const int32_t rows[4] = {rho, rho + 1, rho + 2, rho + 3};
    ForwardRows<false>(p, x, R, C, rows, unit, rb);
  }
  const int32_t last[4] = {R - 3, R - 2, R - 1, R};
  ForwardRows<true>(p, x, R, C, last, unit, rb);
}

template <class Sink>
void InverseTransform(const KernelPlan& p, double* z, int32_t L, int32_t R, int32_t C, double unit, Sink& sink) {
  double* rb = Align64(p.RowBuffer);
  if (R >= p.SplitRows) {
    InverseSplitRowPass(p, z, R, C, unit, rb);
    InverseSplitColumnPass(p, z, R, C, 0.5 / L, sink);
    return;
  }
  InverseRowZero(p, z, C, rb);
  for (int32_t rho = 1; rho + 4 <= R; rho += 4) {
    const int32_t rows[4] = {rho, rho + 1, rho + 2, rho + 3};
    InverseRows<false>(p, z, R, C, rows, unit, rb);
  }
  const int32_t last[4] = {R - 3, R - 2, R - 1, R};
  InverseRows<true>(p, z, R, C, last, unit, rb);
  const double scale = 0.5 / L;
  InverseColumnPass(p, z, R, C, scale, sink);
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

