#include "results/digit_stats.h"

#include <cmath>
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

void CountBlock(const uint8_t* digits, int64_t start, int64_t count, BlockRuns& b) {
  std::array<int64_t, 10> best{}, bestEnd{};
  int64_t length = 0;
  unsigned previous = 10;
  for (int64_t i = 0; i < count; i++) {
    const unsigned d = digits[i];
    length = d == previous ? length + 1 : 1;
    previous = d;
    b.counts[d]++;
    if (length > best[d]) {
      best[d] = length;
      bestEnd[d] = i;
    }
  }
  for (int d = 0; d < 10; d++)
    if (best[size_t(d)] > 0) b.longest[size_t(d)] = {best[size_t(d)], start + bestEnd[size_t(d)] - best[size_t(d)] + 2};
  b.lastDigit = int(previous);
  b.lastLength = length;
  b.lastPosition = start + count - length + 1;
  b.firstDigit = digits[0];
  b.firstLength = 1;
  while (b.firstLength < count && digits[b.firstLength] == digits[0]) b.firstLength++;
}

// The earliest of the longest: a later run must be longer to replace it.
void Keep(DigitRun& best, int64_t length, int64_t position) {
  if (length > best.length) best = {length, position};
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
