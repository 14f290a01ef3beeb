// Vectors of W doubles and the element layout: loads, stores and transposes.
// Part of the transform kernels: included by fft_kernels.h inside the
// namespace of one vector width (FFTK_NS, FFTK_WIDTH); no state of its own.

// ------------------------------------------------------------ primitives

// The two-lane vectors of fft_two_lanes.h.
using fftk::D2;
using fftk::D2U;
using fftk::I2;
using fftk::Ld2;
using fftk::St2;
using fftk::Lo2;
using fftk::Hi2;

#if FFTK_WIDTH == 2
constexpr int W = 2;
typedef D2 V;
typedef D2U VU;
typedef I2 VI;
inline V Splat(double x) { return fftk::Splat2(x); }
#elif FFTK_WIDTH == 4
constexpr int W = 4;
typedef double V __attribute__((vector_size(32), __may_alias__));
typedef double VU __attribute__((vector_size(32), __may_alias__, aligned(8)));
typedef long long VI __attribute__((vector_size(32)));
inline V Splat(double x) { return V{x, x, x, x}; }
#else
#error "FFTK_WIDTH must be 2 or 4"
#endif

constexpr int kElement = 8;  // doubles per element
constexpr int H = 4 / W;     // split halves per element
inline V Ld(const double* p) { return *reinterpret_cast<const V*>(p); }
inline void St(double* p, V v) { *reinterpret_cast<V*>(p) = v; }
inline V LdU(const double* p) { return *reinterpret_cast<const VU*>(p); }
inline void StU(double* p, V v) { *reinterpret_cast<VU*>(p) = v; }
// A store that goes past the caches (p aligned to the vector): for passes
// that only write an array far larger than the caches, whose lines would
// otherwise be read in before they are overwritten.
// (clang, used for the thread-sanitizer build, has no movntpd builtins: its
// generic non-temporal store gives the same instruction where the target has it.)
#if defined(__clang__)
inline void StStream(double* p, V v) { __builtin_nontemporal_store(v, reinterpret_cast<V*>(p)); }
#elif FFTK_WIDTH == 2
inline void StStream(double* p, V v) { __builtin_ia32_movntpd(p, v); }
#else
inline void StStream(double* p, V v) { __builtin_ia32_movntpd256(p, v); }
#endif
inline void StreamFence() { __builtin_ia32_sfence(); }

// Eight matrix columns p[0..8) and the half h of an element. The four
// sequences pair column c with column c + 2 (c = 0, 1, 4, 5) as real and
// imaginary part. ColStore writes a to the columns of the real parts and b
// to those of the imaginary parts.
#if FFTK_WIDTH == 2
inline void ColLoad(const double* p, int h, V& re, V& im) {
  re = LdU(p + 4 * h);
  im = LdU(p + 4 * h + 2);
}
inline void ColStore(double* p, int h, V a, V b) {
  StU(p + 4 * h, a);
  StU(p + 4 * h + 2, b);
}
#else
inline void ColLoad(const double* p, int, V& re, V& im) {
  V t0 = LdU(p), t1 = LdU(p + 4);
  re = __builtin_shuffle(t0, t1, VI{0, 1, 4, 5});
  im = __builtin_shuffle(t0, t1, VI{2, 3, 6, 7});
}
inline void ColStore(double* p, int, V a, V b) {
  StU(p, __builtin_shuffle(a, b, VI{0, 1, 4, 5}));
  StU(p + 4, __builtin_shuffle(a, b, VI{2, 3, 6, 7}));
}
#endif

// Row elements: the lanes of half h are the rows W h .. W h + W - 1 of the
// four rows a row transform takes. TransposeIn gives, for the W columns m ..
// m + W - 1 of W rows (a null row reads as zeros), one vector per column with
// a lane per row; TransposeOut is its inverse (a null row is not written).
#if FFTK_WIDTH == 2
template <bool MayBeNull>
inline void TransposeIn(const double* const* rows, int64_t m, V* out) {
  V a = !MayBeNull || rows[0] ? LdU(rows[0] + m) : Splat(0.0);
  V b = !MayBeNull || rows[1] ? LdU(rows[1] + m) : Splat(0.0);
  out[0] = Lo2(a, b);
  out[1] = Hi2(a, b);
}
template <bool MayBeNull>
inline void TransposeOut(const V* in, double* const* rows, int64_t m) {
  if (!MayBeNull || rows[0]) StU(rows[0] + m, Lo2(in[0], in[1]));
  if (!MayBeNull || rows[1]) StU(rows[1] + m, Hi2(in[0], in[1]));
}
// The element of one column from the complex values (re, im) of its four rows.
inline void RowElement(double* e, D2 u0, D2 u1, D2 u2, D2 u3) {
  St(e, Lo2(u0, u1));
  St(e + 2, Hi2(u0, u1));
  St(e + 4, Lo2(u2, u3));
  St(e + 6, Hi2(u2, u3));
}
// The complex value (re, im) of each of the four rows of an element.
inline void RowValues(const double* e, double* const* out, int64_t pos) {
  V ar = Ld(e), ai = Ld(e + 2), br = Ld(e + 4), bi = Ld(e + 6);
  St2(out[0] + pos, Lo2(ar, ai));
  St2(out[1] + pos, Hi2(ar, ai));
  St2(out[2] + pos, Lo2(br, bi));
  St2(out[3] + pos, Hi2(br, bi));
}
#else
inline void Transpose4(V a0, V a1, V a2, V a3, V* out) {
  V t0 = __builtin_shuffle(a0, a1, VI{0, 4, 2, 6});
  V t1 = __builtin_shuffle(a0, a1, VI{1, 5, 3, 7});
  V t2 = __builtin_shuffle(a2, a3, VI{0, 4, 2, 6});
  V t3 = __builtin_shuffle(a2, a3, VI{1, 5, 3, 7});
  out[0] = __builtin_shuffle(t0, t2, VI{0, 1, 4, 5});
  out[1] = __builtin_shuffle(t1, t3, VI{0, 1, 4, 5});
  out[2] = __builtin_shuffle(t0, t2, VI{2, 3, 6, 7});
  out[3] = __builtin_shuffle(t1, t3, VI{2, 3, 6, 7});
}
template <bool MayBeNull>
inline void TransposeIn(const double* const* rows, int64_t m, V* out) {
  V a[4];
  FFTK_UNROLL
  for (int k = 0; k < 4; k++) a[k] = !MayBeNull || rows[k] ? LdU(rows[k] + m) : Splat(0.0);
  Transpose4(a[0], a[1], a[2], a[3], out);
}
template <bool MayBeNull>
inline void TransposeOut(const V* in, double* const* rows, int64_t m) {
  V t[4];
  Transpose4(in[0], in[1], in[2], in[3], t);
  FFTK_UNROLL
  for (int k = 0; k < 4; k++)
    if (!MayBeNull || rows[k]) StU(rows[k] + m, t[k]);
}
inline V Join(D2 lo, D2 hi) { return V{lo[0], lo[1], hi[0], hi[1]}; }
inline void RowElement(double* e, D2 u0, D2 u1, D2 u2, D2 u3) {
  St(e, Join(Lo2(u0, u1), Lo2(u2, u3)));
  St(e + 4, Join(Hi2(u0, u1), Hi2(u2, u3)));
}
inline void RowValues(const double* e, double* const* out, int64_t pos) {
  V re = Ld(e), im = Ld(e + 4);
  V lo = __builtin_shuffle(re, im, VI{0, 4, 2, 6});  // rows 0 and 2
  V hi = __builtin_shuffle(re, im, VI{1, 5, 3, 7});  // rows 1 and 3
  St2(out[0] + pos, D2{lo[0], lo[1]});
  St2(out[2] + pos, D2{lo[2], lo[3]});
  St2(out[1] + pos, D2{hi[0], hi[1]});
  St2(out[3] + pos, D2{hi[2], hi[3]});
}
#endif

