// The digit reader of stored results: every range of a compressed and of a
// text result reads back as the digits written, across the stored units (9
// and 18 digits, text lines, data files), and damage is named, not read.
#include "results/digit_source.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "support/digits.h"
#include "support/stored_digits.h"

namespace {

class StoredDigits : public StoredDigitsTest {
 protected:
  static std::unique_ptr<DigitSource> Open(const std::string& path, std::string& error) {
    return DigitSource::Open(path, error);
  }
  static void Patch(const std::string& file, int64_t offset, const std::string& bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f.write(bytes.data(), std::streamsize(bytes.size()));
  }
  // Overwrites pi.txt from the place after the first text found.
  static void PatchText(const std::string& found, int64_t after, const std::string& bytes) {
    std::ifstream in("pi.txt", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    Patch("pi.txt", int64_t(text.find(found)) + after, bytes);
  }
};

TEST_F(StoredDigits, EveryRangeOfBothLayoutsReadsBackAsWritten) {
  const std::string digits = ReferencePiDigits(4321);
  StoreCompressedDigits("Pi", digits);
  StoreTextDigits("pi.txt", digits);
  const std::pair<int64_t, int64_t> ranges[] = {
      {0, 1},    {0, 4321}, {8, 2},    {17, 2},  {35, 3},   {99, 2},  {95, 110},
      {1799, 2}, {1790, 30}, {3599, 3}, {4300, 21}, {4320, 1}, {1234, 2000}};
  for (const char* path : {"Pi", "pi.txt"}) {
    std::string error;
    auto source = Open(path, error);
    ASSERT_TRUE(source) << path << ": " << error;
    EXPECT_EQ(source->Digits(), 4321);
    EXPECT_EQ(source->Name(), "Pi");
    DigitBuffer buffer;
    for (auto [first, n] : ranges) {
      const uint8_t* d = source->Read(first, n, buffer, error);
      ASSERT_NE(d, nullptr) << path << " " << first << ": " << error;
      std::string text;
      for (int64_t i = 0; i < n; i++) text.push_back(char('0' + d[i]));
      EXPECT_EQ(text, digits.substr(size_t(first), size_t(n))) << path << " from " << first;
    }
  }
}

TEST_F(StoredDigits, TextOfAnyConstantAndCountIsRead) {
  // An odd count: the writer stores one digit more than the header names.
  std::string digits = ReferenceSqrt2Digits(1002);
  std::ofstream("sqrt2.txt") << "Computation of 1001 digits of sqrt(2)\n\nSqrt(2) = 1.\n" << DigitLines(digits);
  // Without a header the file's digits count; a full last line, a line end.
  std::ofstream("e.txt") << "E = 2.\n" << DigitLines(digits.substr(0, 200)) << "\n";
  std::string error;
  auto sqrt2 = Open("sqrt2.txt", error);
  ASSERT_TRUE(sqrt2) << error;
  EXPECT_EQ(sqrt2->Name(), "Sqrt(2)");
  EXPECT_EQ(sqrt2->Digits(), 1001);
  auto e = Open("e.txt", error);
  ASSERT_TRUE(e) << error;
  EXPECT_EQ(e->Name(), "E");
  EXPECT_EQ(e->Digits(), 200);
  DigitBuffer buffer;
  const uint8_t* d = e->Read(199, 1, buffer, error);
  ASSERT_NE(d, nullptr) << error;
  EXPECT_EQ(d[0], digits[199] - '0');
}

TEST_F(StoredDigits, MissingOrDamagedFilesAreNamed) {
  const std::string digits = ReferencePiDigits(4000);
  struct Case {
    const char* what;
    std::function<void()> damage;
    const char* path;
    const char* message;    // in the error of the opening, or else
    int64_t readFrom = -1;  // of this read
  };
  const Case cases[] = {
      {"no result at all", [] { std::filesystem::remove("Pi-info"); }, "Pi", "neither Pi-info nor Pi can be opened"},
      {"count not a number", [] { std::ofstream("Pi-info") << "many\n"; }, "Pi", "does not hold a digit count"},
      {"count not whole", [] { std::ofstream("Pi-info") << "12.5\n"; }, "Pi", "does not hold a digit count"},
      {"count of zero", [] { std::ofstream("Pi-info") << "0\n"; }, "Pi", "does not hold a digit count"},
      {"first data file gone", [] { std::filesystem::remove("Pi-00"); }, "Pi", "data file Pi-00 cannot be read"},
      {"later data file gone", [] { std::filesystem::remove("Pi-02"); }, "Pi", "data file Pi-02 of Pi cannot be read"},
      {"data cut", [] { std::filesystem::resize_file("Pi-01", 100); }, "Pi", "hold 2025 digits, fewer than 4000"},
      {"count above the data", [] { std::ofstream("Pi-info") << "5000\n"; }, "Pi", "fewer than 5000"},
      {"integer of ten digits", [] { Patch("Pi-01", 8, "\xff\xff\xff\xff"); }, "Pi",
       "damaged: digits 1819 to 1827 hold 4294967295", 1800},
      {"text without its value line", [] { std::ofstream("pi.txt") << "Computation of 10 digits of pi\n"; },
       "pi.txt", "no line such as \"Pi = 3.\""},
      {"text cut", [] { std::filesystem::resize_file("pi.txt", 3000); }, "pi.txt", "cut short"},
      {"letter among the digits", [] { PatchText(" : 2\n", 5 + 5, "x"); }, "pi.txt", "line 3 of the digits", 250},
      {"wrong counter", [] { PatchText(" : 5\n", 3, "7"); }, "pi.txt", "line 5 of the digits", 400},
      {"last line without its end", [] { PatchText(" : 40\n", 5, "x"); }, "pi.txt", "line 40 of the digits", 3900},
      {"letter after the last line", [] { std::ofstream("pi.txt", std::ios::app) << "12x"; }, "pi.txt",
       "line 41 of the digits"},
  };
  for (const Case& c : cases) {
    StoreCompressedDigits("Pi", digits);
    StoreTextDigits("pi.txt", digits, 3999);  // an odd count: one digit more is stored
    c.damage();
    std::string error;
    auto source = Open(c.path, error);
    if (c.readFrom >= 0) {
      ASSERT_TRUE(source) << c.what << ": " << error;
      DigitBuffer buffer;
      EXPECT_NE(source->Read(0, 100, buffer, error), nullptr) << c.what << ": " << error;  // the sound part reads
      EXPECT_EQ(source->Read(c.readFrom, 100, buffer, error), nullptr) << c.what;
    } else {
      EXPECT_FALSE(source) << c.what;
    }
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

TEST_F(StoredDigits, TwoResultsCompareDigitByDigit) {
  const std::string digits = ReferencePiDigits(4000);
  std::string changed = digits;
  changed[2999] = changed[2999] == '9' ? '0' : char(changed[2999] + 1);
  StoreCompressedDigits("Pi", digits);
  StoreTextDigits("pi.txt", digits.substr(0, 3500));
  StoreTextDigits("other.txt", changed);
  DigitComparison c;
  std::string why;
  ASSERT_TRUE(CompareDigitSources("Pi", "pi.txt", c, why)) << why;
  EXPECT_EQ(c.compared, 3500);  // the shorter
  EXPECT_EQ(c.firstDifference, 0);
  ASSERT_TRUE(CompareDigitSources("other.txt", "Pi", c, why)) << why;
  EXPECT_EQ(c.compared, 4000);
  EXPECT_EQ(c.firstDifference, 3000);
  EXPECT_EQ(c.a, changed[2999]);
  EXPECT_EQ(c.b, digits[2999]);
  // Damage beyond the first difference is found all the same.
  Patch("Pi-02", 0, "\xff\xff\xff\xff");
  EXPECT_FALSE(CompareDigitSources("other.txt", "Pi", c, why));
  EXPECT_NE(why.find("the data files of Pi are damaged"), std::string::npos) << why;
  EXPECT_FALSE(CompareDigitSources("Pi", "nowhere", c, why));
  EXPECT_NE(why.find("nowhere"), std::string::npos) << why;
}

// A scan stops at the first block whose checksum block fails, on every
// thread count: the blocks before it are merged, none after it. The file
// named is the one the checksum block starts in.
TEST_F(StoredDigits, ChecksumBlocksStopTheScanWhereTheyFail) {
  DiskFileLimbs = 4000;  // two data files to a checksum block
  std::string digits;
  for (int i = 0; i < 400000; i++) digits.push_back(char('0' + (i * 7 + i / 13) % 10));
  StoreCompressedDigits("Pi", digits, -1, true);
  Patch("Pi-03", 400, "\x01");  // in block 1: one of its 9-digit integers is another one
  std::string error;
  auto source = Open("Pi", error);
  ASSERT_TRUE(source) << error;
  EXPECT_EQ(source->Note(), "");
  for (int threads : {1, 2, 3, 8}) {
    ScanPlan plan;
    plan.first = 0;
    plan.last = source->Digits();
    plan.threads = threads;
    plan.blockDigits = 9000;  // 1000 integers: checksum block 1 is scan blocks 16 to 31
    int64_t merged = 0;
    error.clear();
    EXPECT_FALSE(ScanDigits(*source, plan, [](int, int64_t, const uint8_t*, int64_t, int64_t) {},
                            [&](int64_t block) { return block == merged++; }, error));
    EXPECT_EQ(merged, 16) << threads;
    EXPECT_EQ(error, "the data file Pi-02 is damaged: block 1 (elements 8000 to 15999) does not match its checksum "
                     "in Pi-sums")
        << threads;
  }
  // Ranges in the sound blocks read, across the files and up to the last digit.
  DigitBuffer buffer;
  const uint8_t* d = source->Read(399990, 10, buffer, error);
  ASSERT_NE(d, nullptr) << error;
  std::string read;
  for (int i = 0; i < 10; i++) read.push_back(char('0' + d[i]));
  EXPECT_EQ(read, digits.substr(399990));
  // Without the companion the note says the digits are unchecked.
  std::filesystem::remove("Pi-sums");
  source = Open("Pi", error);
  ASSERT_TRUE(source) << error;
  EXPECT_EQ(source->Note(), "there is no file Pi-sums: the digits are not checked against checksums");
  EXPECT_NE(source->Read(150000, 100, buffer, error), nullptr) << error;
}

TEST(ScanThreads, ComeFromTheEnvironmentOrTheProcessors) {
  std::string error;
  int threads = 0;
  unsetenv("TORVEX_THREADS");
  ASSERT_TRUE(ScanThreadCount(threads, error));
  EXPECT_GE(threads, 1);
  setenv("TORVEX_THREADS", "3", 1);
  ASSERT_TRUE(ScanThreadCount(threads, error));
  EXPECT_EQ(threads, 3);
  for (const char* wrong : {"0", "-2", "two", "4x", "", "1025"}) {
    setenv("TORVEX_THREADS", wrong, 1);
    EXPECT_FALSE(ScanThreadCount(threads, error)) << wrong;
    EXPECT_NE(error.find("TORVEX_THREADS must be a whole number"), std::string::npos);
  }
  unsetenv("TORVEX_THREADS");
}

}  // namespace
