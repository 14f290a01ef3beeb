// Forced into every file of the fuzz build (clang): GCC's two-lane vector
// shuffle, which the transforms use and clang does not know, as the same
// selection written out. The fuzz targets never time the transforms.
#pragma once
#if defined(__clang__) && !defined(__GNUC_SHUFFLE_COMPAT)
#define __GNUC_SHUFFLE_COMPAT
template <typename V, typename M>
inline V TorvexShuffle2(V a, V b, M m) {
  V r;
  r[0] = m[0] < 2 ? a[m[0]] : b[m[0] - 2];
  r[1] = m[1] < 2 ? a[m[1]] : b[m[1] - 2];
  return r;
}
#define __builtin_shuffle(a, b, ...) TorvexShuffle2(a, b, __VA_ARGS__)
#endif
