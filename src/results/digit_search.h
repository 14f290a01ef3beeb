// Searching the digits of a result for strings of digits: one pass over the
// digits for any number of strings, through an automaton over the ten digits
// (Aho-Corasick with every transition laid out, one table step per digit).
#pragma once
#include <cstdint>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "results/digit_source.h"

class DigitPatterns {
 public:
  // Adds a string; the same string twice is kept once. False, with the
  // reason, when it is empty or holds anything but the digits 0 to 9.
  bool Add(const std::string& text, std::string& error);
  // The strings in the order they were first added.
  const std::vector<std::string>& Strings() const { return strings_; }
  int64_t LongestLength() const { return longest_; }

  // The automaton of the strings added so far. Call once all are added.
  void Build();

  // Runs the automaton over digits[0 .. n) from its start; report(string, i)
  // for every occurrence of a string ending at digits[i], with i >= from.
  template <typename Report>
  void Scan(const uint8_t* digits, int64_t n, int64_t from, Report&& report) const {
    if (!single_.empty()) {
      std::vector<int64_t> ends;
      ScanOne(digits, n, from, ends);
      for (int64_t i : ends) report(0, i);
      return;
    }
    // Four stretches side by side: each table step waits only on the one
    // before it in its own stretch, so four lookups are under way at once.
    // Stretch k reports the ends in [bound[k], bound[k + 1]) and starts the
    // longest string's length before them; the reports are kept and given
    // in the order of the stretches, which is the order of the ends.
    constexpr int Ways = 4;
    int64_t bound[Ways + 1], at[Ways];
    uint32_t state[Ways] = {};
    std::vector<std::pair<int32_t, int64_t>> found[Ways];
    for (int k = 0; k <= Ways; k++) bound[k] = from + (n - from) * k / Ways;
    for (int k = 0; k < Ways; k++) at[k] = std::max<int64_t>(0, bound[k] - (longest_ - 1));
    int64_t together = n;
    for (int k = 0; k < Ways; k++) together = std::min(together, bound[k + 1] - at[k]);
    const int32_t* table = next_.data();
    auto reached = [&](int k, int32_t t, int64_t i) {
      if (i < bound[k]) return;
      for (int32_t s = int32_t((uint32_t(t) & 0x7fffffffu) / 10); s >= 0; s = output_[size_t(s)])
        if (ends_[size_t(s)] >= 0) found[k].emplace_back(ends_[size_t(s)], i);
    };
    {
      const uint8_t *d0 = digits + at[0], *d1 = digits + at[1], *d2 = digits + at[2], *d3 = digits + at[3];
      uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
      for (int64_t j = 0; j < together; j++) {
        const int32_t t0 = table[s0 + d0[j]], t1 = table[s1 + d1[j]], t2 = table[s2 + d2[j]], t3 = table[s3 + d3[j]];
        s0 = uint32_t(t0) & 0x7fffffffu;
        s1 = uint32_t(t1) & 0x7fffffffu;
        s2 = uint32_t(t2) & 0x7fffffffu;
        s3 = uint32_t(t3) & 0x7fffffffu;
        if ((t0 | t1 | t2 | t3) < 0) {
          if (t0 < 0) reached(0, t0, at[0] + j);
          if (t1 < 0) reached(1, t1, at[1] + j);
          if (t2 < 0) reached(2, t2, at[2] + j);
          if (t3 < 0) reached(3, t3, at[3] + j);
        }
      }
      state[0] = s0, state[1] = s1, state[2] = s2, state[3] = s3;
      for (int k = 0; k < Ways; k++) at[k] += std::max<int64_t>(together, 0);
    }
    auto step = [&](int k) {
      const int64_t i = at[k]++;
      const int32_t t = table[state[k] + digits[i]];
      state[k] = uint32_t(t) & 0x7fffffffu;
      if (t < 0) reached(k, t, i);
    };
    for (int k = 0; k < Ways; k++) {
      while (at[k] < bound[k + 1]) step(k);
      for (auto [string, i] : found[k]) report(string, i);
    }
  }

 private:
  std::vector<std::string> strings_;
  int64_t longest_ = 0;
  // next_[10 s + d]: 10 times the state after digit d from state s, with
  // the sign bit set when some string ends in that state.
  std::vector<int32_t> next_;
  std::vector<int32_t> ends_;    // the string that ends at a state, or -1
  std::vector<int32_t> output_;  // the next shorter state at which a string ends, or -1
  // A single string is found without the automaton: its digit values, and
  // the places where it ends (i >= from) in ends, in order.
  std::vector<uint8_t> single_;
  void ScanOne(const uint8_t* digits, int64_t n, int64_t from, std::vector<int64_t>& ends) const;
};

enum class SearchMode {
  First,  // the first position of each string
  All,    // every position, up to a limit per string
  Count,  // how often each string occurs (overlapping occurrences count)
};

struct SearchResult {
  std::vector<int64_t> first;  // per string: its first position, 0 when absent (or counting)
  std::vector<int64_t> count;  // per string: occurrences (All: those listed)
};

// Searches the digits at positions 1 .. source.Digits() for the strings of
// patterns (built), on plan.threads threads in blocks of plan.blockDigits
// (plan.first, last and overlap are set here). In All mode listed(string,
// position) receives each occurrence, at most limit per string (0: no
// limit), in the order of the positions (for one position, of the strings);
// the others stop once the answer is known. False, with the reason, when the
// source cannot be read: what was listed before the fault stands.
bool SearchDigits(const DigitSource& source, const DigitPatterns& patterns, SearchMode mode, int64_t limit,
                  ScanPlan plan, const std::function<void(size_t string, int64_t position)>& listed,
                  SearchResult& result, std::string& error);
