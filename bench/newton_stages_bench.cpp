// The stages of a standard-mode run after its series, on numbers of the
// run's sizes: the division Q / (S Q), the inverse square root of 10005 and
// the final truncated product, each timed on its own (wall seconds), with
// the thread count of TORVEX_THREADS. Random limbs stand in for the series'
// sums: the stages' work depends on the sizes only.
//   newton_stages_bench [DIGITS [FFT_K [ROUNDS [STAGES]]]]
// (default 10^8, 8192, 1, all). STAGES: d, i and p for the division, the
// inverse square root and the product (the others then run on random limbs).
// Prints one line per round and a digest of the final product's limbs, so
// that two builds can be compared for the same limbs.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "bignum/bigint.h"
#include "bignum/bigint_multiply.h"
#include "bignum/bigint_newton.h"
#include "fft/fft.h"
#include "runtime/threads.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Fill(BigInt& x, int32_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int64_t> limb(0, 999999999999LL);
  for (int32_t i = 0; i < n; i++) x._Digits[i] = double(limb(rng));
  x._Digits[n - 1] = std::max(1.0, x._Digits[n - 1]);
  x._N = n;
  x._Offset = -n;
}

uint64_t Digest(const BigInt& x) {
  uint64_t h = 1469598103934665603ull;
  for (int32_t i = 0; i < x._N; i++) h = (h ^ uint64_t(x._Digits[i])) * 1099511628211ull;
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  const double digits = argc > 1 ? std::atof(argv[1]) : 1e8;
  const int32_t fftK = argc > 2 ? std::atoi(argv[2]) : 8192;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 1;
  const char* stages = argc > 4 ? argv[4] : "dip";
  auto runs = [&](char stage) { return std::strchr(stages, stage) != nullptr; };
  if (!InitThreadCount()) return 1;
  const int32_t N = fftK * 1024;
  FFTState engine;
  InitFFT(engine, N);
  FFTWorkspace& w = engine.Work;
  // The run's sizes: M limbs of 12 digits and 100 guard digits.
  const int32_t M = std::max(int32_t((digits + 100) * std::log(10.0) / std::log(1e12)) + 1, N / 3) + 1;
  BigInt q, d, x, t, y;
  NewBigInt(q, M + 4);
  NewBigInt(d, M + 4);
  NewBigInt(x, M + 4);
  NewBigInt(t, M + 4);
  NewBigInt(y, M + 4);
  for (int k = 0; k < rounds; k++) {
    Fill(q, M - 1, 1);
    Fill(d, M - 1, 2);
    q._Alloc = M;
    d._Alloc = M;
    x._Alloc = M;
    double start = Now();
    if (runs('d')) DivBigInt(w, q, d, x, t, y);
    const double division = Now() - start;

    y._Alloc = M - 2;
    x._Alloc = M - 1;
    start = Now();
    if (runs('i'))
      ShortSqrtInvBigInt(w, 10005, y, x);
    else
      Fill(y, M - 2, 3);
    const double invSqrt = Now() - start;

    x._Alloc = M;
    start = Now();
    TopMulBigInt(w, y, q, x);
    const double product = Now() - start;
    std::printf("threads %d  M %d  division %.3f  invsqrt %.3f  product %.3f  total %.3f  digest %016llx\n",
                int(ThreadCount()), int(M), division, invSqrt, product, division + invSqrt + product,
                static_cast<unsigned long long>(Digest(x)));
  }
  FreeFFT(engine);
  return 0;
}
