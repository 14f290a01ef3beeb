// ln 2 by Machin-like formulas of atanh(1/k) = sum 1 / ((2m + 1) k^(2m + 1)):
//   ln 2 = 18 atanh(1/26) - 2 atanh(1/4801) + 8 atanh(1/8749),
// checked by the independent
//   ln 2 = 144 atanh(1/251) + 54 atanh(1/449) - 38 atanh(1/4801) + 62 atanh(1/8749).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "constants/classical_constants.h"
#include "constants/hypergeometric.h"
#include "disk/disk_file.h"

namespace {
SeriesFactors OddP(double i) { return {1, {2 * i - 1}}; }
template <int K>
SeriesFactors AtanhQ(double i) {
  return {2, {2 * i + 1, double(K) * double(K)}};
}

template <int K>
HypergeometricSeries Atanh() {
  return {.firstDenominator = K, .p = OddP, .q = AtanhQ<K>, .digitsPerTerm = std::log10(double(K) * double(K))};
}

struct Weighted {
  int32_t weight;  // |weight| at most 3000 (one short product)
  HypergeometricSeries series;
};

// sum weight_k atanh(1/k_k): the positive terms first, so that the running
// sum stays positive.
double SumOfAtanh(FFTWorkspace& w, std::initializer_list<Weighted> terms, double digitCount, BigInt& result) {
  const int32_t limbs = ConstantPrecisionLimbs(digitCount);
  BigInt sum, x;
  NewBigInt(sum, limbs + 8);
  sum._N = 1;
  sum._Digits[0] = 0;
  sum._Offset = -limbs;
  for (bool positive : {true, false})
    for (const Weighted& t : terms) {
      if ((t.weight > 0) != positive) continue;
      SumHypergeometric(w, t.series, digitCount, limbs, x);
      ShortMulBigInt(x, positive ? t.weight : -t.weight, x);
      if (positive)
        AddBigInt(sum, x, sum);
      else
        SubstractBigInt(sum, x, sum);
      std::free(x._Block);
    }
  result = sum;
  return ToFractionLayout(result, limbs);
}
}  // namespace

// The same sum on disk: each series' value scaled by its weight and added
// to (or taken from) the first one's, whose files hold the sum.
void SumOfAtanhOnDisk(DiskWorkspace& dw, std::initializer_list<Weighted> terms, int32_t fftSize, double digitCount,
                      const SeriesDiskNames& acc, const SeriesDiskNames& parts, DiskInt& sum) {
  SeriesDiskRun run;
  run.fftSize = fftSize;
  run.digitCount = digitCount;
  bool first = true;
  for (bool positive : {true, false})
    for (const Weighted& t : terms) {
      if ((t.weight > 0) != positive) continue;
      run.names = first ? acc : parts;
      DiskInt x;
      SumSeriesOnDisk(dw, t.series, run, x);
      x._Alloc = x._N + 2;
      ShortMulDiskInt(x, positive ? t.weight : -t.weight, x);
      if (first) {
        sum = x;
        first = false;
        continue;
      }
      sum._Alloc = std::max(sum._N, x._N) + 2;
      if (positive)
        AddDiskInt(sum, x, sum);
      else
        SubstractDiskInt(sum, x, sum);
      DeleteDiskInt(x);
    }
  sum._Alloc = ConstantPrecisionLimbs(digitCount) + 4;
}

double ComputeLn2InMemory(FFTWorkspace& w, double digitCount, BigInt& result) {
  return SumOfAtanh(w, {{18, Atanh<26>()}, {-2, Atanh<4801>()}, {8, Atanh<8749>()}}, digitCount, result);
}

double CheckLn2(FFTWorkspace& w, double digitCount, const BigInt& ln2, double integral) {
  BigInt second;
  const double secondIntegral = SumOfAtanh(
      w, {{144, Atanh<251>()}, {54, Atanh<449>()}, {-38, Atanh<4801>()}, {62, Atanh<8749>()}}, digitCount, second);
  const double wrong = WrongDigitsBetween(ln2, integral, second, secondIntegral, digitCount);
  std::free(second._Block);
  return wrong;
}

void Ln2OnDisk(DiskWorkspace& dw, bool second, int32_t fftSize, double digitCount, const SeriesDiskNames& acc,
               const SeriesDiskNames& parts, DiskInt& value) {
  if (second)
    SumOfAtanhOnDisk(dw, {{144, Atanh<251>()}, {54, Atanh<449>()}, {-38, Atanh<4801>()}, {62, Atanh<8749>()}}, fftSize,
                     digitCount, acc, parts, value);
  else
    SumOfAtanhOnDisk(dw, {{18, Atanh<26>()}, {-2, Atanh<4801>()}, {8, Atanh<8749>()}}, fftSize, digitCount, acc, parts,
                     value);
}
