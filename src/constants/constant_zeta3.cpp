// Apery's constant. In memory by Wedeniwski's series
//   zeta(3) = 1/24 sum_{k>=0} (-1)^k (2k+1)!^3 (2k)!^3 k!^3 / ((3k+2)! (4k+3)!^3)
//             (126392k^5 + 412708k^4 + 531578k^3 + 336367k^2 + 104000k + 12463)
// (5.04 digits a term); in the disk modes by the Amdeberhan-Zeilberger series
//   zeta(3) = 1/64 sum (-1)^k (205k^2 + 250k + 77) (k!)^10 / ((2k+1)!)^5
// (3.01 digits a term), the one whose steps their resume files hold. Both
// are checked by Amdeberhan's
//   zeta(3) = 1/4 sum_{n>=1} (-1)^(n-1) (56n^2 - 32n + 5) / ((2n-1)^2 n^3 C(3n,n) C(2n,n))
// (1.43 digits a term).
#include <cmath>
#include <cstdint>

#include "constants/classical_constants.h"
#include "constants/hypergeometric.h"

namespace {
bool Even(double i) { return (int64_t(i) & 1) == 0; }

// Term ratio i^5 (2i - 1)^3 / (24 (3i + 1) (3i + 2) (4i + 1)^3 (4i + 3)^3).
// On even i both sides lose 16: i^5 = 16 i (i/2)^4 and 24 (3i + 2) =
// 16 * 3 (3i/2 + 1); the numbers are some 5% shorter.
SeriesFactors WedeniwskiP(double i) {
  const double o = 2 * i - 1;
  if (Even(i)) {
    const double h = i / 2;
    return {8, {i, h, h, h, h, o, o, o}};
  }
  return {8, {i, i, i, i, i, o, o, o}};
}
SeriesFactors WedeniwskiQ(double i) {
  const double u = 4 * i + 1, v = 4 * i + 3;
  if (Even(i)) return {9, {3, 3 * i + 1, 3 * (i / 2) + 1, u, u, u, v, v, v}};
  return {9, {24, 3 * i + 1, 3 * i + 2, u, u, u, v, v, v}};
}

// Term ratio k^5 / (32 (2k+1)^5).
SeriesFactors FastP(double i) { return {5, {i, i, i, i, i}}; }
SeriesFactors FastQ(double i) {
  const double o = 2 * i + 1;
  return {6, {32, o, o, o, o, o}};
}

// Term ratio (with m = n - 1) m^3 (2m-1)^2 / ((3m+3)(3m+2)(3m+1)(2m+1)^2).
SeriesFactors SecondP(double i) { return {5, {i, i, i, 2 * i - 1, 2 * i - 1}}; }
SeriesFactors SecondQ(double i) { return {5, {3 * i + 3, 3 * i + 2, 3 * i + 1, 2 * i + 1, 2 * i + 1}}; }

const HypergeometricSeries Wedeniwski{.firstDenominator = 10368,
                                      .p = WedeniwskiP,
                                      .q = WedeniwskiQ,
                                      .a = {12463, 104000, 336367, 531578, 412708, 126392},
                                      .alternating = true,
                                      .digitsPerTerm = std::log10(110592.0),
                                      .evenDivisor = 16};
const HypergeometricSeries Fast{.firstDenominator = 64,
                                .p = FastP,
                                .q = FastQ,
                                .a = {77, 250, 205},
                                .alternating = true,
                                .digitsPerTerm = std::log10(1024.0)};
const HypergeometricSeries Second{.firstDenominator = 24,
                                  .p = SecondP,
                                  .q = SecondQ,
                                  .a = {29, 80, 56},
                                  .alternating = true,
                                  .digitsPerTerm = std::log10(27.0)};
}  // namespace

double ComputeZeta3InMemory(FFTWorkspace& w, double digitCount, BigInt& result) {
  return SeriesInResultLayout(w, Wedeniwski, digitCount, result);
}

double CheckZeta3(FFTWorkspace& w, double digitCount, const BigInt& zeta3, double integral) {
  return WrongDigitsAgainstSeries(w, Second, digitCount, zeta3, integral);
}

ConstantSeries SeriesOfZeta3() { return {&Fast, &Second, false}; }
const HypergeometricSeries& MemorySeriesOfZeta3() { return Wedeniwski; }
