#include "results/digit_stats.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

namespace {

// What one block contributes: its counts, its longest runs (a run cut by the
// block's edges counted as far as the block goes), and the runs at its two
// edges, which may go on in the neighbouring blocks.
struct BlockRuns {
  std::array<int64_t, 10> counts{};
  std::array<DigitRun, 10> longest{};
  int firstDigit = 0, lastDigit = 0;
  int64_t firstLength = 0, lastLength = 0, lastPosition = 0;
};

// The count of each digit value in digits[0 .. n).
// The earliest of the longest: a later run must be longer to replace it.
void Keep(DigitRun& best, int64_t length, int64_t position) {
  if (length > best.length) best = {length, position};
}

void CountDigits(const uint8_t* digits, int64_t n, std::array<int64_t, 10>& counts) {
  int64_t i = 0;
#if defined(__SSE2__)
  // Sixteen byte counters per digit value, summed into the totals before
  // they can overflow (255 vectors).
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= n) {
    const int64_t limit = std::min(n, i + 255 * 16);
    __m128i tally[10];
    for (__m128i& t : tally) t = zero;
    for (; i + 16 <= limit; i += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits + i));
      for (int v = 0; v < 10; v++) tally[v] = _mm_sub_epi8(tally[v], _mm_cmpeq_epi8(x, _mm_set1_epi8(char(v))));
    }
    for (int v = 0; v < 10; v++) {
      const __m128i sums = _mm_sad_epu8(tally[v], zero);
      counts[size_t(v)] += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
    }
  }
#endif
  for (; i < n; i++) counts[digits[i]]++;
}

// Calls run(first index, length) for every run of two or more equal digits
// in digits[0 .. n), in order. Bit k of a word of 64 says whether digit
// base + k equals the next one; at one in ten places it does, so the scan
// goes from set bit to set bit.
template <typename Run>
void EqualRuns(const uint8_t* digits, int64_t n, Run&& run) {
  int64_t open = -1;  // first digit of the run still going on, or -1
  for (int64_t base = 0; base < n - 1; base += 64) {
    const int width = int(std::min<int64_t>(64, n - 1 - base));
    uint64_t m = 0;
#if defined(__SSE2__)
    if (width == 64) {
      for (int j = 0; j < 4; j++) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits + base + 16 * j));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits + base + 16 * j + 1));
        m |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)))) << (16 * j);
      }
    } else
#endif
      for (int k = 0; k < width; k++) m |= uint64_t(digits[base + k] == digits[base + k + 1]) << k;
    int k = 0;
    while (k < width) {
      if (open < 0) {
        const uint64_t rest = m >> k;
        if (rest == 0) break;
        k += __builtin_ctzll(rest);
        open = base + k;
      }
      const uint64_t zeros = ~(m >> k);
      k += zeros == 0 ? 64 - k : __builtin_ctzll(zeros);
      if (k < width) {
        run(open, base + k - open + 1);
        open = -1;
      }
    }
  }
  if (open >= 0) run(open, n - open);
}

void CountBlock(const uint8_t* digits, int64_t start, int64_t count, BlockRuns& b) {
  CountDigits(digits, count, b.counts);
  EqualRuns(digits, count, [&](int64_t first, int64_t length) {
    Keep(b.longest[digits[first]], length, start + first + 1);
  });
  // A digit that never repeats has runs of one, the first at its first place.
  for (int d = 0; d < 10; d++)
    if (b.counts[size_t(d)] > 0 && b.longest[size_t(d)].length == 0) {
      const void* at = std::memchr(digits, d, size_t(count));
      b.longest[size_t(d)] = {1, start + (static_cast<const uint8_t*>(at) - digits) + 1};
    }
  b.firstDigit = digits[0];
  b.firstLength = 1;
  while (b.firstLength < count && digits[b.firstLength] == digits[0]) b.firstLength++;
  b.lastDigit = digits[count - 1];
  b.lastLength = 1;
  while (b.lastLength < count && digits[count - 1 - b.lastLength] == b.lastDigit) b.lastLength++;
  b.lastPosition = start + count - b.lastLength + 1;
}

}  // namespace

double ChiSquareOfCounts(const std::array<int64_t, 10>& counts) {
  // In integers, exactly: sum (10 c - n)^2 / (10 n).
  int64_t n = 0;
  for (int64_t c : counts) n += c;
  if (n == 0) return 0;
  unsigned __int128 sum = 0;
  for (int64_t c : counts) {
    const __int128 d = __int128(10) * c - n;
    sum += (unsigned __int128)(d * d);
  }
  return double(sum) / (10.0 * double(n));
}

double ChiSquarePValue9(double x) {
  if (!(x > 0)) return 1;
  // Q(k + 1/2, y) = erfc(sqrt y) + e^-y sum_{j<k} y^(j+1/2) / Gamma(j + 3/2),
  // each term formed from its logarithm so that e^-y cannot underflow alone.
  const double y = x / 2, logY = std::log(y);
  const double sqrtPi = 1.7724538509055160273;
  const double gammas[4] = {sqrtPi / 2, 3 * sqrtPi / 4, 15 * sqrtPi / 8, 105 * sqrtPi / 16};
  double q = std::erfc(std::sqrt(y));
  for (int j = 0; j < 4; j++) q += std::exp(-y + (j + 0.5) * logY - std::log(gammas[j]));
  return q > 1 ? 1 : q;
}

bool ComputeDigitStats(const DigitSource& source, int64_t first, int64_t last, ScanPlan plan, DigitStats& stats,
                       std::string& error) {
  plan.first = first - 1;
  plan.last = last;
  plan.overlap = 0;
  std::vector<BlockRuns> blocks(size_t(ScanWindowBlocks(plan)));
  auto scan = [&](int, int64_t block, const uint8_t* digits, int64_t start, int64_t count) {
    BlockRuns& b = blocks[size_t(block % int64_t(blocks.size()))];
    b = BlockRuns{};
    CountBlock(digits, start, count, b);
  };

  stats = DigitStats{};
  stats.first = first;
  stats.last = last;
  // The run that goes on at the end of what has been merged.
  int runDigit = -1;
  int64_t runLength = 0, runPosition = 0;
  auto merge = [&](int64_t block) {
    const BlockRuns& b = blocks[size_t(block % int64_t(blocks.size()))];
    const int64_t start = plan.first + block * plan.blockDigits;
    const int64_t count = std::min(plan.blockDigits, plan.last - start);
    for (int d = 0; d < 10; d++) stats.counts[size_t(d)] += b.counts[size_t(d)];
    if (b.firstDigit == runDigit) {
      runLength += b.firstLength;
    } else {
      if (runDigit >= 0) Keep(stats.longest[size_t(runDigit)], runLength, runPosition);
      runDigit = b.firstDigit;
      runLength = b.firstLength;
      runPosition = start + 1;
    }
    if (b.firstLength == count) return true;  // one run: it goes on
    // The block's own runs follow the one just ended; its first run, which
    // that one contains, is never longer than it.
    Keep(stats.longest[size_t(runDigit)], runLength, runPosition);
    for (int d = 0; d < 10; d++) Keep(stats.longest[size_t(d)], b.longest[size_t(d)].length, b.longest[size_t(d)].position);
    runDigit = b.lastDigit;
    runLength = b.lastLength;
    runPosition = b.lastPosition;
    return true;
  };
  if (!ScanDigits(source, plan, scan, merge, error)) return false;
  if (runDigit >= 0) Keep(stats.longest[size_t(runDigit)], runLength, runPosition);
  stats.chiSquare = ChiSquareOfCounts(stats.counts);
  stats.pValue = ChiSquarePValue9(stats.chiSquare);
  return true;
}
