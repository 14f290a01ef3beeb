// Forced into every file of the fuzz build (clang): GCC's vector shuffle,
// which the transforms use and clang does not know, as the same selection
// written out. The fuzz targets never time the transforms.
#pragma once
#if defined(__clang__) && !defined(__GNUC_SHUFFLE_COMPAT)
#define __GNUC_SHUFFLE_COMPAT
// Lane k of the result is lane m[k] of the concatenation of a and b, for
// vectors of any number of lanes (two for SSE2, four for AVX2).
template <typename V, typename M>
inline V TorvexShuffle(V a, V b, M m) {
  constexpr int n = int(sizeof(V) / sizeof(a[0]));
  V r;
  for (int k = 0; k < n; k++) r[k] = m[k] < n ? a[m[k]] : b[m[k] - n];
  return r;
}
#define __builtin_shuffle(a, b, ...) TorvexShuffle(a, b, __VA_ARGS__)
#endif
