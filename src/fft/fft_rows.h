// The row passes of the four-step transforms.
// Part of the transform kernels: included by fft_kernels.h inside the
// namespace of one vector width (FFTK_NS, FFTK_WIDTH); no state of its own.

// ------------------------------------------------------------------- rows

// Forward transform of four rows rho[0..4) (1 <= rho <= R, row R only
// last): the row's Y values times exp(+i pi rho m / L), C-point transform,
// left in the row buffer's elements (in bit-reversed order).
template <bool LastIsR>
void ForwardRowsIn(const KernelPlan& p, const double* x, int32_t R, int32_t C, const int32_t* rho, double unit,
                   double* rb) {
  const double* re[4];
  const double* im[4];
  FFTK_UNROLL
  for (int k = 0; k < 4; k++) {
    re[k] = x + int64_t(2 * rho[k] - 1) * C;
    im[k] = rho[k] < R ? re[k] + C : nullptr;  // row R holds real values only
  }
  WalkRowTwiddles<W>(rho, unit, C,
                     [&](int32_t m, RowTwiddles* tw) { TwiddleIntoElements<LastIsR>(re, im, m, rb, m, tw); });
  RowStages<1>(p, rb, C);
}

// The transformed elements of four rows rho out as interleaved complex
// values at the rows' places (C + 2C (rho - 1)).
inline void StoreRowValues(const KernelPlan& p, double* x, int32_t C, const int32_t* rho, const double* rb) {
  const RowPositions at(p, C);
  double* out[4];
  FFTK_UNROLL
  for (int k = 0; k < 4; k++) out[k] = x + int64_t(2 * rho[k] - 1) * C;
  for (int32_t k2 = 0; k2 < C; k2++) RowValues(rb + at(k2), out, 2 * int64_t(k2));
}

// ForwardRowsIn, then the values out to the rows' places.
template <bool LastIsR>
void ForwardRows(const KernelPlan& p, double* x, int32_t R, int32_t C, const int32_t* rho, double unit, double* rb) {
  ForwardRowsIn<LastIsR>(p, x, R, C, rho, unit, rb);
  StoreRowValues(p, x, C, rho, rb);
}

// The elements of four full rows rho (rho < R) of the spectrum a (in
// natural order, as LoadRowElements loads them) times the elements that
// second(m, element m of a) gives, into the elements of out in natural
// order: the operations of SpectrumProduct with a as its first factor.
template <class Second>
inline void RowElementProducts(const double* a, int32_t C, const int32_t* rho, double* out, Second second) {
  const double* rows[4];
  FFTK_UNROLL
  for (int k = 0; k < 4; k++) rows[k] = a + int64_t(2 * rho[k] - 1) * C;
  for (int32_t m = 0; m < C; m++) {
    alignas(32) double first[kElement];
    RowElement(first, Ld2(rows[0] + 2 * m), Ld2(rows[1] + 2 * m), Ld2(rows[2] + 2 * m), Ld2(rows[3] + 2 * m));
    const double* e = second(m, first);
    double* o = out + int64_t(m) * kElement;
    FFTK_UNROLL
    for (int h = 0; h < H; h++) {
      const int u = 2 * W * h;
      const V ar = Ld(first + u), ai = Ld(first + u + W), br = Ld(e + u), bi = Ld(e + u + W);
      St(o + u, ar * br - ai * bi);
      St(o + u + W, ar * bi + ai * br);
    }
  }
}

// The product spectrum of four full rows rho in the row buffer's elements
// for the inverse: the transformed elements of the second factor (rb,
// bit-reversed order) times the first factor's values at the rows' places
// in a. The operations of SpectrumProduct on the values that StoreRowValues
// would store and that LoadRowElements would load again.
inline void ProductOfElements(const KernelPlan& p, const double* a, int32_t C, const int32_t* rho, const double* rb,
                              double* out) {
  const RowPositions at(p, C);
  RowElementProducts(a, C, rho, out, [&](int32_t m, const double*) { return rb + at(m); });
}

// Row 0: the real Y[0] values of all columns, C-point transform, stored as
// the packed half-spectrum in x[0 .. C). Uses lane 0 only.
inline void ForwardRowZero(const KernelPlan& p, double* x, int32_t C, double* rb) {
  const V zero = Splat(0.0);
  for (int32_t m = 0; m < C; m++) {
    double* e = rb + int64_t(m) * kElement;
    FFTK_UNROLL
    for (int k = 0; k < kElement; k += W) St(e + k, zero);
    e[0] = x[m];
  }
  RowStages<1>(p, rb, C);
  const RowPositions at(p, C);
  x[0] = rb[at(0)];
  for (int32_t k = 1; k < C / 2; k++) {
    const double* e = rb + at(k);
    x[2 * k - 1] = e[0];
    x[2 * k] = e[W];
  }
  x[C - 1] = rb[at(C / 2)];
}

// The spectrum values of four rows rho[0..4) (row R only last) into the
// row buffer's elements for the inverse. Row R has only its first C/2 values
// stored (value C-1-k is the conjugate of value k).
template <bool LastIsR>
void LoadRowElements(const double* x, int32_t C, const int32_t* rho, double* rb) {
  const double* base[4];
  FFTK_UNROLL
  for (int k = 0; k < 4; k++) base[k] = x + int64_t(2 * rho[k] - 1) * C;
  const D2 conj = D2{1.0, -1.0};
  for (int32_t m = 0; m < C; m++) {
    D2 u0 = Ld2(base[0] + 2 * m), u1 = Ld2(base[1] + 2 * m), u2 = Ld2(base[2] + 2 * m);
    D2 u3;
    if (!LastIsR || m < C / 2)
      u3 = Ld2(base[3] + 2 * m);
    else
      u3 = conj * Ld2(base[3] + 2 * (C - 1 - m));
    RowElement(rb + int64_t(m) * kElement, u0, u1, u2, u3);
  }
}

// Inverse transform of the elements of four rows rho[0..4) (row R only
// last): C-point inverse, times exp(-i pi rho m / L), real parts into matrix
// row 2 rho - 1 and imaginary parts into row 2 rho; row R keeps only the real
// part.
template <bool LastIsR>
void InverseRowsOut(const KernelPlan& p, double* x, int32_t C, const int32_t* rho, double unit, double* rb) {
  RowStages<-1>(p, rb, C);
  const RowPositions at(p, C);
  double* reRows[4];
  double* imRows[4];
  FFTK_UNROLL
  for (int k = 0; k < 4; k++) {
    reRows[k] = x + int64_t(2 * rho[k] - 1) * C;
    imRows[k] = (k == 3 && LastIsR) ? nullptr : reRows[k] + C;  // then rho[3] == R
  }
  WalkRowTwiddles<W>(rho, unit, C, [&](int32_t m, RowTwiddles* tw) {
    TwiddleOutOfElements<LastIsR>(rb, at, m, reRows, imRows, m, tw);
  });
}

template <bool LastIsR>
void InverseRows(const KernelPlan& p, double* x, int32_t C, const int32_t* rho, double unit, double* rb) {
  LoadRowElements<LastIsR>(x, C, rho, rb);
  InverseRowsOut<LastIsR>(p, x, C, rho, unit, rb);
}

// Row 0 inverse: the packed half-spectrum x[0 .. C) unpacked into C complex
// values, C-point inverse, real parts into x[0 .. C). Lane 0 only.
inline void InverseRowZero(const KernelPlan& p, double* x, int32_t C, double* rb) {
  const V zero = Splat(0.0);
  for (int32_t m = 0; m < C; m++) {
    double* e = rb + int64_t(m) * kElement;
    double re, im;
    if (m == 0) {
      re = x[0];
      im = 0.0;
    } else if (m < C / 2) {
      re = x[2 * m - 1];
      im = x[2 * m];
    } else if (m == C / 2) {
      re = x[C - 1];
      im = 0.0;
    } else {
      re = x[2 * (C - m) - 1];
      im = -x[2 * (C - m)];
    }
    FFTK_UNROLL
    for (int k = 0; k < kElement; k += W) St(e + k, zero);
    e[0] = re;
    e[W] = im;
  }
  RowStages<-1>(p, rb, C);
  const RowPositions at(p, C);
  for (int32_t m = 0; m < C; m++) x[m] = rb[at(m)];
}

