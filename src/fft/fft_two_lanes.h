// Two-lane double vectors (SSE2, present on every x86-64 processor): the
// unaligned loads and stores and the lane interleaves that the transforms of
// both widths and the limb split share. No state.
#pragma once

namespace fftk {
typedef double D2 __attribute__((vector_size(16), __may_alias__));
typedef double D2U __attribute__((vector_size(16), __may_alias__, aligned(8)));
typedef long long I2 __attribute__((vector_size(16)));
inline D2 Ld2(const double* p) { return *reinterpret_cast<const D2U*>(p); }
inline void St2(double* p, D2 v) { *reinterpret_cast<D2U*>(p) = v; }
// The low lanes of a and b, and their high lanes.
inline D2 Lo2(D2 a, D2 b) { return __builtin_shuffle(a, b, I2{0, 2}); }
inline D2 Hi2(D2 a, D2 b) { return __builtin_shuffle(a, b, I2{1, 3}); }
inline D2 Splat2(double x) { return D2{x, x}; }
}  // namespace fftk
