#include "results/digit_search.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <array>

namespace {

// States are stored ten times over in 31 bits: at most this many digits in
// all the strings together.
constexpr int64_t MaxPatternDigits = 200000000;

struct Match {
  int64_t position;
  int32_t string;
  bool operator<(const Match& o) const { return position != o.position ? position < o.position : string < o.string; }
};

}  // namespace

bool DigitPatterns::Add(const std::string& text, std::string& error) {
  if (text.empty()) {
    error = "an empty string cannot be searched for";
    return false;
  }
  if (text.find_first_not_of("0123456789") != std::string::npos) {
    error = "\"" + text + "\" is not a string of digits (only 0 to 9 can be searched for)";
    return false;
  }
  if (std::find(strings_.begin(), strings_.end(), text) != strings_.end()) return true;
  int64_t total = int64_t(text.size());
  for (const std::string& s : strings_) total += int64_t(s.size());
  if (total > MaxPatternDigits) {
    error = "the strings hold more than 200000000 digits together";
    return false;
  }
  strings_.push_back(text);
  longest_ = std::max(longest_, int64_t(text.size()));
  return true;
}

void DigitPatterns::Build() {
  // The trie of the strings, then, breadth first, each state's fallback (the
  // longest proper suffix that is a state too) completes its missing
  // transitions from the fallback's, and links it to the next state below
  // where a string ends.
  std::vector<std::array<int32_t, 10>> go(1);
  go[0].fill(-1);
  ends_.assign(1, -1);
  for (size_t id = 0; id < strings_.size(); id++) {
    int32_t s = 0;
    for (char c : strings_[id]) {
      const int d = c - '0';
      if (go[size_t(s)][size_t(d)] < 0) {
        go[size_t(s)][size_t(d)] = int32_t(go.size());
        go.emplace_back().fill(-1);
        ends_.push_back(-1);
      }
      s = go[size_t(s)][size_t(d)];
    }
    ends_[size_t(s)] = int32_t(id);
  }
  const size_t states = go.size();
  std::vector<int32_t> fallback(states, 0), order;
  output_.assign(states, -1);
  order.reserve(states);
  for (int d = 0; d < 10; d++) {
    int32_t& child = go[0][size_t(d)];
    if (child < 0) child = 0;
    else order.push_back(child);
  }
  for (size_t k = 0; k < order.size(); k++) {
    const int32_t u = order[k];
    for (int d = 0; d < 10; d++) {
      int32_t& child = go[size_t(u)][size_t(d)];
      const int32_t via = go[size_t(fallback[size_t(u)])][size_t(d)];
      if (child < 0) {
        child = via;
        continue;
      }
      fallback[size_t(child)] = via;
      output_[size_t(child)] = ends_[size_t(via)] >= 0 ? via : output_[size_t(via)];
      order.push_back(child);
    }
  }
  // Renumbered breadth first, so that the shallow states, where the scan
  // spends nearly all its steps, share the cache.
  std::vector<int32_t> renumber(states, 0);
  for (size_t k = 0; k < order.size(); k++) renumber[size_t(order[k])] = int32_t(k + 1);
  std::vector<int32_t> ends(states), output(states);
  next_.resize(states * 10);
  for (size_t s = 0; s < states; s++) {
    const size_t r = size_t(renumber[s]);
    ends[r] = ends_[s];
    output[r] = output_[s] < 0 ? -1 : renumber[size_t(output_[s])];
    for (size_t d = 0; d < 10; d++) {
      const int32_t t = go[s][d];
      const bool ends = ends_[size_t(t)] >= 0 || output_[size_t(t)] >= 0;
      next_[10 * r + d] = int32_t(uint32_t(10 * renumber[size_t(t)]) | (ends ? 0x80000000u : 0u));
    }
  }
  ends_.swap(ends);
  output_.swap(output);
  single_.clear();
  if (strings_.size() == 1)
    for (char c : strings_[0]) single_.push_back(uint8_t(c - '0'));
}

void DigitPatterns::ScanOne(const uint8_t* digits, int64_t n, int64_t from, std::vector<int64_t>& ends) const {
  // Candidates are the places whose first and last digit match, sixteen at a
  // time; about one in a hundred is compared in full.
  const uint8_t* p = single_.data();
  const int64_t length = int64_t(single_.size());
  int64_t j = std::max<int64_t>(0, from - length + 1);
  const int64_t lastStart = n - length;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(char(p[0])), last = _mm_set1_epi8(char(p[length - 1]));
  for (; j + 15 <= lastStart; j += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits + j));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits + j + length - 1));
    unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    while (mask != 0) {
      const int64_t at = j + __builtin_ctz(mask);
      mask &= mask - 1;
      if (length <= 2 || std::memcmp(digits + at + 1, p + 1, size_t(length - 2)) == 0) ends.push_back(at + length - 1);
    }
  }
#endif
  for (; j <= lastStart; j++)
    if (digits[j] == p[0] && std::memcmp(digits + j, p, size_t(length)) == 0) ends.push_back(j + length - 1);
}

bool SearchDigits(const DigitSource& source, const DigitPatterns& patterns, SearchMode mode, int64_t limit,
                  ScanPlan plan, const std::function<void(size_t string, int64_t position)>& listed,
                  SearchResult& result, std::string& error) {
  const std::vector<std::string>& strings = patterns.Strings();
  const size_t n = strings.size();
  std::vector<int64_t> length(n);
  for (size_t s = 0; s < n; s++) length[s] = int64_t(strings[s].size());
  result.first.assign(n, 0);
  result.count.assign(n, 0);
  plan.first = 0;
  plan.last = source.Digits();
  plan.overlap = patterns.LongestLength() - 1;
  const int64_t window = ScanWindowBlocks(plan);
  const int64_t cap = limit > 0 ? limit : INT64_MAX;

  // Per block in the window, its matches in the order they end; per thread,
  // which strings the block at hand has met (marked with the block's number
  // + 1) and how often, or, when counting, the thread's counts.
  std::vector<std::vector<Match>> matches(static_cast<size_t>(window));
  std::vector<std::vector<int64_t>> mark(size_t(plan.threads)), seen(size_t(plan.threads));
  for (int t = 0; t < plan.threads; t++) {
    seen[size_t(t)].assign(n, 0);
    if (mode != SearchMode::Count) mark[size_t(t)].assign(n, 0);
  }

  auto scan = [&](int thread, int64_t block, const uint8_t* digits, int64_t start, int64_t count) {
    const int64_t lead = std::min(plan.overlap, start);
    std::vector<int64_t>& counts = seen[size_t(thread)];
    if (mode == SearchMode::Count) {
      patterns.Scan(digits - lead, lead + count, lead, [&](int32_t s, int64_t) { counts[size_t(s)]++; });
      return;
    }
    std::vector<Match>& found = matches[size_t(block % window)];
    found.clear();
    std::vector<int64_t>& marks = mark[size_t(thread)];
    const int64_t base = start - lead + 1;  // position of digits[-lead]
    patterns.Scan(digits - lead, lead + count, lead, [&](int32_t s, int64_t i) {
      const size_t k = size_t(s);
      if (marks[k] != block + 1) {
        marks[k] = block + 1;
        counts[k] = 0;
      }
      // Only what the block can add: a string's first match in it, or as
      // many as the limit.
      if (counts[k] >= (mode == SearchMode::First ? 1 : cap)) return;
      counts[k]++;
      found.push_back({base + i - length[k] + 1, s});
    });
  };

  size_t done = 0;  // strings whose answer is complete
  std::vector<Match> pending;
  auto report = [&](const Match& m) {
    const size_t k = size_t(m.string);
    if (result.count[k] >= cap) return;
    if (result.count[k]++ == 0) result.first[k] = m.position;
    listed(k, m.position);
    if (result.count[k] == cap) done++;
  };
  auto merge = [&](int64_t block) {
    std::vector<Match>& found = matches[size_t(block % window)];
    if (mode == SearchMode::First) {
      for (const Match& m : found)
        if (result.first[size_t(m.string)] == 0) {
          result.first[size_t(m.string)] = m.position;
          result.count[size_t(m.string)] = 1;
          done++;
        }
      return done < n;
    }
    if (mode == SearchMode::All) {
      // A match ending in a later block starts at most overlap digits before
      // it: what starts earlier is in order now.
      pending.insert(pending.end(), found.begin(), found.end());
      std::sort(pending.begin(), pending.end());
      const int64_t settled = plan.first + (block + 1) * plan.blockDigits - plan.overlap;
      size_t k = 0;
      while (k < pending.size() && pending[k].position <= settled) report(pending[k++]);
      pending.erase(pending.begin(), pending.begin() + ptrdiff_t(k));
      return done < n;
    }
    return true;
  };

  bool ok = ScanDigits(source, plan, scan, merge, error);
  if (mode == SearchMode::All)
    for (const Match& m : pending) report(m);
  if (mode == SearchMode::Count) {
    for (size_t s = 0; s < n; s++)
      for (int t = 0; t < plan.threads; t++) result.count[s] += seen[size_t(t)][s];
  }
  return ok;
}
