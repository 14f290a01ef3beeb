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
#include "runtime/runtime.h"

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

namespace {
// The result's formula on disk, in the order of its sum (the positive terms
// first).
const Weighted DiskTerms[] = {{18, Atanh<26>()}, {8, Atanh<8749>()}, {-2, Atanh<4801>()}};
constexpr int32_t DiskTermCount = 3;

// The stages of the three series share one code, lower for the later
// series: series j's own stage s (the next step, or -1 for its division)
// is offset[j] + s, its codes from offset[j] - 1 to offset[j] + steps - 2.
struct Ln2Stages {
  SeriesDiskLayout layout[DiskTermCount];
  int32_t offset[DiskTermCount] = {};
};
Ln2Stages Ln2StagesOf(int32_t fftSize, double digitCount) {
  Ln2Stages st;
  int32_t offset = 0;
  for (int32_t j = DiskTermCount - 1; j >= 0; j--) {
    st.layout[j] = SeriesLayoutOnDisk(DiskTerms[j].series, fftSize, digitCount);
    st.offset[j] = offset;
    offset += st.layout[j].steps;
  }
  return st;
}

int32_t SeriesOfStage(const Ln2Stages& st, int32_t stage) {
  for (int32_t j = 0; j < DiskTermCount; j++)
    if (stage >= st.offset[j] - 1) return j;
  return DiskTermCount - 1;
}

// The sum of the series done, kept between the runs in the files of "SS" in
// one layout that the digit count alone gives: every one of its limbs a
// fraction limb, `limbs` of them, from file position 0.
DiskInt CarriedSum(double digitCount) {
  const int32_t limbs = ConstantPrecisionLimbs(digitCount);
  DiskInt sum;
  InitDiskInt(sum, "SS", limbs + 2);
  sum._N = limbs;
  sum._Offset = -limbs;
  return sum;
}

// v (a fraction below 1) into that layout, its lowest limbs dropped or
// zeros put below them.
void ToCarriedSum(const DiskInt& v, DiskInt& sum) {
  const int32_t limbs = sum._N, fraction = -v._Offset;
  if (fraction < v._N) FatalError("ERROR in ToCarriedSum, the sum is not below 1\n");
  if (fraction >= limbs) {
    DiskInt top = v;
    MoveDiskIntStart(top, v._FileStart + (fraction - limbs));
    DiskInt target = sum;
    CopyDiskInt(top, target);
  } else {
    ZeroDiskInt(sum, limbs - fraction);
    DiskInt above = sum;
    above._FileStart = limbs - fraction;
    CopyDiskInt(v, above);
  }
  // Its top limb is its first fraction limb: the layout holds the whole sum.
  if (v._N != fraction) FatalError("ERROR in ToCarriedSum, the sum has a zero top limb\n");
}
}  // namespace

double Ln2LargestDigitCount(bool check) {
  double largest = 1e15;
  for (const Weighted& t : DiskTerms) largest = std::min(largest, LargestSeriesDigitCount(t.series));
  if (check)
    for (const HypergeometricSeries& s : {Atanh<251>(), Atanh<449>()}) largest = std::min(largest, LargestSeriesDigitCount(s));
  return largest;
}

int32_t Ln2HighestStageOnDisk(int32_t fftSize, double digitCount) {
  const Ln2Stages st = Ln2StagesOf(fftSize, digitCount);
  return st.offset[0] + std::max(0, st.layout[0].steps - 2);
}

SeriesDiskLayout Ln2LayoutOfStage(int32_t fftSize, double digitCount, int32_t stage) {
  const Ln2Stages st = Ln2StagesOf(fftSize, digitCount);
  return st.layout[SeriesOfStage(st, stage)];
}

bool Ln2CarriesSum(int32_t fftSize, double digitCount, int32_t stage, DiskInt& sum) {
  const Ln2Stages st = Ln2StagesOf(fftSize, digitCount);
  if (SeriesOfStage(st, stage) == 0) return false;
  sum = CarriedSum(digitCount);
  return true;
}

int Ln2ResumableOnDisk(DiskWorkspace& dw, const SeriesDiskRun& run, DiskInt& value) {
  const Ln2Stages st = Ln2StagesOf(run.fftSize, run.digitCount);
  const double start = GetSeconds();
  int32_t first = 0;
  DiskPiState resumed;
  if (run.resume != nullptr) {
    first = SeriesOfStage(st, run.resume->Stage);
    resumed = *run.resume;
    resumed.Stage -= st.offset[first];
  }
  DiskInt sum = CarriedSum(run.digitCount);
  for (int32_t j = first; j < DiskTermCount; j++) {
    // The series' run: its threshold counts from the start of this run,
    // and -1 stops after the last step of the last series.
    const double spent = GetSeconds() - start;
    SeriesDiskRun series = run;
    series.previousSeconds = run.previousSeconds + spent;
    if (run.threshold > 0)
      series.threshold = std::max(1e-9, run.threshold - spent);
    else if (run.threshold == -1 && j < DiskTermCount - 1)
      series.threshold = 0;
    series.resume = j == first && run.resume != nullptr ? &resumed : nullptr;
    const int32_t offset = st.offset[j];
    series.save = [&run, offset](double totalSeconds, const DiskPiState& state) {
      DiskPiState shifted = state;
      shifted.Stage += offset;
      if (run.save) run.save(totalSeconds, shifted);
    };
    DiskInt x;
    if (SumSeriesOnDisk(dw, DiskTerms[j].series, series, x) == 0) return 0;
    const int32_t weight = DiskTerms[j].weight;
    x._Alloc = x._N + 2;
    ShortMulDiskInt(x, weight > 0 ? weight : -weight, x);
    if (j == 0) {
      ToCarriedSum(x, sum);
    } else {
      DiskInt total;
      InitDiskInt(total, run.names.scratch, std::max(sum._N, x._N) + 2);
      if (weight > 0)
        AddDiskInt(sum, x, total);
      else
        SubstractDiskInt(sum, x, total);
      ToCarriedSum(total, sum);
      DeleteDiskInt(total);
    }
    x._Alloc = ConstantPrecisionLimbs(run.digitCount) + 4;
    DeleteDiskInt(x);
  }
  value = sum;
  return 1;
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
