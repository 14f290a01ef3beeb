// Searching the digits of a result for strings of digits: one pass over the
// digits for any number of strings, through an automaton over the ten digits
// (Aho-Corasick with every transition laid out, one table step per digit).
#pragma once
#include <cstdint>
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
    const int32_t* table = next_.data();
    uint32_t state = 0;
    for (int64_t i = 0; i < n; i++) {
      const int32_t t = table[state + digits[i]];
      state = uint32_t(t) & 0x7fffffffu;
      if (t < 0 && i >= from) {
        for (int32_t s = int32_t(state / 10); s >= 0; s = output_[size_t(s)])
          if (ends_[size_t(s)] >= 0) report(ends_[size_t(s)], i);
      }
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
