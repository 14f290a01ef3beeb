// The transforms of fft.cpp, written once for a vector of W doubles and
// compiled twice: with W = 2 for plain SSE2 and with W = 4 in an AVX2 region
// chosen at run time (neither uses FMA: the build forbids contraction). Every
// lane performs the same IEEE operations in the same order in both widths, so
// the two give bit-identical spectra and outputs.
//
// fft.cpp includes this header once per width, with FFTK_NS and FFTK_WIDTH
// defined; the kernel files below are split by pass and work only on the
// pointers, strides and tables they are handed (KernelPlan of
// fft_dispatch.h), never on an FFTState.
//
// Every sub-transform works on "elements" of eight doubles holding four
// independent complex sequences that share one twiddle: split into 4 / W
// halves of [W real parts | W imaginary parts] (SSE2: [re0 re1 | im0 im1 |
// re2 re3 | im2 im3], AVX2: [re0 re1 re2 re3 | im0 im1 im2 im3]). Eight
// adjacent columns (or four rows) of the matrix fill one element, so an
// element is one 64-byte cache line and a butterfly needs no shuffles.
#ifndef FFTK_NS
#error "fft_kernels.h is included by fft.cpp with FFTK_NS and FFTK_WIDTH defined"
#endif
#include <cmath>
#include <cstdint>

#include "fft/fft_deposit.h"
#include "fft/fft_dispatch.h"
#include "fft/fft_sources.h"
#include "fft/fft_two_lanes.h"
#include "runtime/exact_double.h"

// Loops over the halves, lanes and groups of a few vectors run a fixed small
// number of times: unrolled, their vectors and twiddles stay in registers.
#ifndef FFTK_UNROLL
#define FFTK_UNROLL _Pragma("GCC unroll 16")
#endif
namespace FFTK_NS {
using fftk::KernelPlan;
using fftk::ArrayRows;
using fftk::LimbRows;
#include "fft/fft_vectors.h"
#include "fft/fft_butterflies.h"
#include "fft/fft_columns.h"
#include "fft/fft_rows.h"
#include "fft/fft_split_columns.h"
#include "fft/fft_deposit_wide.h"
#include "fft/fft_transforms.h"
}  // namespace FFTK_NS
