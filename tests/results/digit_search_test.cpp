// The search of stored digits against a plain scan of the same digits: at
// the very start, across the stored units and the blocks of the scan, at the
// last digit, absent, overlapping, many strings at once; the same answers
// from a text and a compressed result and for every thread count.
#include "results/digit_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "support/digits.h"
#include "support/stored_digits.h"

namespace {

// pi's digits with a run of 2000 zeros (more than two blocks of 900) and
// two runs of 120 nines spliced in.
std::string Fixture() {
  std::string d = ReferencePiDigits(6000);
  d.replace(2950, 2000, std::string(2000, '0'));
  d.replace(5100, 120, std::string(120, '9'));
  d.replace(5700, 120, std::string(120, '9'));
  return d;
}

// Every position (from 1) of each string, by the plain scan, in the order
// of the positions and, at one position, of the strings.
std::vector<std::pair<int64_t, size_t>> PlainScan(const std::string& digits, const std::vector<std::string>& strings) {
  std::vector<std::pair<int64_t, size_t>> all;
  for (size_t s = 0; s < strings.size(); s++)
    for (size_t i = digits.find(strings[s]); i != std::string::npos; i = digits.find(strings[s], i + 1))
      all.emplace_back(int64_t(i) + 1, s);
  std::sort(all.begin(), all.end());
  return all;
}

class DigitSearch : public StoredDigitsTest {
 protected:
  void SetUp() override {
    StoredDigitsTest::SetUp();
    digits_ = Fixture();
    StoreCompressedDigits("Pi", digits_);
    StoreTextDigits("pi.txt", digits_);
  }
  // The strings' answers in every mode from one source and plan, checked
  // against the plain scan.
  void Check(const DigitSource& source, const std::vector<std::string>& given, int threads, int64_t block) {
    SCOPED_TRACE(testing::Message() << "threads " << threads << ", block " << block << ", " << given.size()
                                    << " strings from " << given[0]);
    DigitPatterns patterns;
    std::string error;
    for (const std::string& s : given) ASSERT_TRUE(patterns.Add(s, error)) << error;
    patterns.Build();
    const std::vector<std::string>& strings = patterns.Strings();  // each once
    const auto expected = PlainScan(digits_, strings);
    std::vector<int64_t> first(strings.size(), 0), count(strings.size(), 0);
    for (auto [position, s] : expected) {
      if (count[s]++ == 0) first[s] = position;
    }
    ScanPlan plan;
    plan.threads = threads;
    plan.blockDigits = block;
    auto none = [](size_t, int64_t) { ADD_FAILURE() << "listed outside --all"; };
    SearchResult r;
    ASSERT_TRUE(SearchDigits(source, patterns, SearchMode::First, 0, plan, none, r, error)) << error;
    EXPECT_EQ(r.first, first);
    ASSERT_TRUE(SearchDigits(source, patterns, SearchMode::Count, 0, plan, none, r, error)) << error;
    EXPECT_EQ(r.count, count);
    for (int64_t limit : {0, 1, 3}) {
      std::vector<std::pair<int64_t, size_t>> listed, wanted;
      std::vector<int64_t> kept(strings.size(), 0);
      for (auto m : expected)
        if (limit == 0 || kept[m.second]++ < limit) wanted.push_back(m);
      ASSERT_TRUE(SearchDigits(source, patterns, SearchMode::All, limit, plan,
                               [&](size_t s, int64_t p) { listed.emplace_back(p, s); }, r, error))
          << error;
      EXPECT_EQ(listed, wanted) << "limit " << limit;
    }
  }

  std::string digits_;
};

TEST_F(DigitSearch, FindsWhatAPlainScanFinds) {
  const std::string& d = digits_;
  const int64_t n = int64_t(d.size());
  auto at = [&](int64_t from, int64_t length) { return d.substr(size_t(from), size_t(length)); };
  // A string that does not occur, made by the plain scan itself.
  std::string absent = "31415926";
  while (d.find(absent) != std::string::npos) absent = std::to_string(std::stoll(absent) + 7);
  const std::vector<std::string> strings = {
      at(0, 1), at(0, 12),                   // the very start
      at(6, 5), at(15, 6), at(33, 7),        // across integers of 9 and elements of 18
      at(97, 6), at(895, 10), at(1797, 8),   // across a text line, a block, a data file
      at(n - 7, 7), at(n - 1, 1) + "0",      // the last digit, and one too many
      absent, "00", "000000", "9999",        // absent; overlapping in the runs
      at(850, 1000),                         // longer than a block
      "1", "11", "141", "4159", "1415", "59", "9",  // prefixes and suffixes of one another
  };
  for (const char* path : {"Pi", "pi.txt"}) {
    std::string error;
    auto source = DigitSource::Open(path, error);
    ASSERT_TRUE(source) << error;
    for (int threads : {1, 2, 3, 8})
      for (int64_t block : {int64_t(900), int64_t(1800), ScanBlockDigits}) {
        Check(*source, strings, threads, block);
        // The longest string matching everywhere in a run: at every edge of
        // the stretches that a block is scanned in.
        Check(*source, {"000", "99", "00"}, threads, block);
        // One string alone takes another road than the automaton.
        if (block == 900)
          for (const std::string& one : strings) Check(*source, {one}, threads, block);
      }
  }
}

TEST_F(DigitSearch, ThousandsOfStringsInOnePass) {
  std::vector<std::string> strings;
  uint64_t x = 12345;
  for (int i = 0; i < 3000; i++) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    strings.push_back(std::to_string(x >> 20).substr(0, size_t(3 + i % 4)));
  }
  std::string error;
  auto source = DigitSource::Open("Pi", error);
  ASSERT_TRUE(source) << error;
  DigitPatterns patterns;
  for (const std::string& s : strings) ASSERT_TRUE(patterns.Add(s, error));
  EXPECT_LT(patterns.Strings().size(), 3000u);  // repeated ones are kept once
  Check(*source, strings, 3, 900);
}

TEST(DigitPatterns, OnlyStringsOfDigitsAreTaken) {
  DigitPatterns patterns;
  std::string error;
  EXPECT_FALSE(patterns.Add("", error));
  EXPECT_EQ(error, "an empty string cannot be searched for");
  for (const char* wrong : {"12a", "-1", "1.5", " 12", "\xd9\xa3"}) {
    EXPECT_FALSE(patterns.Add(wrong, error)) << wrong;
    EXPECT_NE(error.find("is not a string of digits"), std::string::npos);
  }
  EXPECT_TRUE(patterns.Add("0123456789", error));
  EXPECT_TRUE(patterns.Add("0123456789", error));
  EXPECT_EQ(patterns.Strings().size(), 1u);
}

TEST_F(DigitSearch, ADamagedBlockStopsTheSearchAfterWhatCameBefore) {
  // An integer above 999999999 in the third data file (digits 3601 on).
  {
    std::FILE* f = std::fopen("Pi-02", "r+b");
    ASSERT_NE(f, nullptr);
    std::fputs("\xff\xff\xff\xff", f);
    std::fclose(f);
  }
  std::string error;
  auto source = DigitSource::Open("Pi", error);
  ASSERT_TRUE(source) << error;
  DigitPatterns patterns;
  ASSERT_TRUE(patterns.Add("1", error));
  patterns.Build();
  for (int threads : {1, 3, 8}) {
    ScanPlan plan;
    plan.threads = threads;
    plan.blockDigits = 900;
    int64_t last = 0, listed = 0;
    SearchResult r;
    EXPECT_FALSE(SearchDigits(*source, patterns, SearchMode::All, 0, plan,
                              [&](size_t, int64_t p) { last = p, listed++; }, r, error));
    EXPECT_NE(error.find("digits 3601 to 3609"), std::string::npos) << error;
    // Everything before the damaged block, nothing after it.
    EXPECT_EQ(listed, int64_t(PlainScan(digits_.substr(0, 3600), {"1"}).size())) << threads;
    EXPECT_LE(last, 3600);
    // The first position is found before the damage and stands.
    EXPECT_TRUE(SearchDigits(*source, patterns, SearchMode::First, 0, plan, {}, r, error)) << error;
    EXPECT_EQ(r.first[0], int64_t(digits_.find('1')) + 1);
  }
}

}  // namespace
