#include "results/decimal_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/threads.h"
#include "disk/disk_file.h"
#include "disk/diskint.h"
#include "support/digits.h"
#include "support/e2e.h"

namespace {
// Limbs of a fraction given by its digits, the first twelve in the top limb;
// the digits are padded with zeros to whole limbs.
struct Fraction {
  std::vector<double> limbs;
  BigInt number;
  explicit Fraction(std::string digits) {
    while (digits.size() % 12 != 0) digits.push_back('0');
    size_t n = digits.size() / 12;
    limbs.assign(n + 1, 0.0);
    for (size_t k = 0; k < n; k++) limbs[n - 1 - k] = std::stod(digits.substr(12 * k, 12));
    number._N = number._Alloc = int32_t(n);
    number._Offset = -int32_t(n);
    number._Digits = limbs.data();
  }
};

// Runs a test body inside a scratch folder, where the disk files go.
class InFolder {
 public:
  InFolder() {
    char cwd[4096];
    saved_ = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
    if (chdir(folder_.path().c_str()) != 0) ADD_FAILURE() << "chdir";
  }
  ~InFolder() {
    if (chdir(saved_.c_str()) != 0) ADD_FAILURE() << "chdir back";
  }
  const TempFolder& folder() const { return folder_; }

 private:
  TempFolder folder_;
  std::string saved_;
};

std::string WrittenText(const Fraction& f, double count, const std::string& before = "", int append = 1) {
  TempFolder folder;
  if (!before.empty()) folder.Write("r.txt", before);
  WriteBigIntDigits(f.number, count, folder.File("r.txt").c_str(), append);
  return folder.Read("r.txt");
}
}  // namespace

TEST(WriteBigIntDigits, LayoutOfDigitCounts) {
  const std::string pi = ReferencePiDigits(10200);
  struct Case {
    const char* what;
    std::string digits;  // the number's digits
    double count;        // digits asked for
    size_t written;      // digits expected in the file
  };
  const Case cases[] = {
      {"10000 digits are 100 full lines", pi, 10000, 10000},
      {"an odd count is completed to a pair", pi, 10001, 10002},
      {"150 digits end inside a line", pi, 150, 150},
      {"a count inside a limb stops at its pair", pi, 15, 16},
      {"limbs that run out end the output", pi.substr(0, 36), 100, 36},
  };
  for (const Case& c : cases) {
    Fraction f(c.digits);
    std::string text = WrittenText(f, c.count);
    EXPECT_EQ(text, DigitLines(c.digits.substr(0, c.written))) << c.what;
  }
  // The exact ends of the first and third cases, written out.
  Fraction f(pi);
  std::string full = WrittenText(f, 10000);
  EXPECT_EQ(full.substr(full.size() - 19), " " + pi.substr(9990, 10) + "  : 100\n");
  std::string part = WrittenText(f, 150);
  EXPECT_EQ(part.size(), 150u + 15 + 5);
  EXPECT_EQ(part.substr(0, 11), "1415926535 ");
  EXPECT_EQ(part.substr(109, 6), "  : 1\n");
  EXPECT_EQ(part.substr(part.size() - 11), pi.substr(140, 10) + " ");
}

TEST(WriteBigIntDigits, LimbsKeepTheirLeadingZeros) {
  Fraction f("018563503069" "000000000001" "999999999999");
  EXPECT_EQ(WrittenText(f, 36), "0185635030 6900000000 0001999999 999999");
}

TEST(WriteBigIntDigits, LimbsOutOfRangeShowTheirPairs) {
  // A limb outside [0, 10^12), a fault, still prints each of its pairs as
  // "%.2ld" shows it (10^12: 100 and five 00; -1: -01 and five 99), in the
  // layout of two digits a pair.
  std::vector<double> limbs = {5.0, -1.0, 1e12};
  BigInt x;
  x._N = x._Alloc = 3;
  x._Offset = -3;
  x._Digits = limbs.data();
  TempFolder folder;
  WriteBigIntDigits(x, 36, folder.File("r.txt").c_str(), 0);
  EXPECT_EQ(folder.Read("r.txt"), "10000000000 00-01999999 9999000000 000005");
}

TEST(WriteBigIntDigits, AppendsOrCreates) {
  Fraction f(ReferencePiDigits(24));
  EXPECT_EQ(WrittenText(f, 20, "\nPi = 3.\n", 1), "\nPi = 3.\n1415926535 8979323846 ");
  EXPECT_EQ(WrittenText(f, 20, "old text", 0), "1415926535 8979323846 ");
}

TEST(WriteBigIntDigits, AFileThatCannotBeOpenedOrWrittenIsFatal) {
  struct Case {
    const char* what;
    bool folder;  // the target is the test's folder itself
    const char* error;
  };
  const Case cases[] = {
      {"a folder, not a file", true, "Error, cannot open the result file"},
      {"a full device", false, "Error, cannot write the digits into the result file"},
  };
  Fraction f(ReferencePiDigits(30000));
  for (const Case& c : cases) {
    TempFolder folder;
    const std::string target = c.folder ? folder.path() : "/dev/full";
    EXPECT_EXIT(
        {
          if (chdir(folder.path().c_str()) != 0) std::exit(99);
          WriteBigIntDigits(f.number, 30000, target.c_str(), 1);
        },
        testing::ExitedWithCode(FatalExitStatus), "")
        << c.what;
    EXPECT_NE(folder.Read("Torvex.log").find(c.error), std::string::npos) << c.what;
  }
}

TEST(WriteDiskIntDigits, TopBlockFirstWithTheLayoutCarriedAcrossBlocks) {
  InFolder in;
  // 8001 limbs: a first block of 8000, then the lowest limb alone. With 8000
  // limbs a file and the number starting at file position 7999, the lowest
  // limb is the only one in file 00.
  const std::string digits = ReferencePiDigits(8001 * 12);
  Fraction f(digits);
  DiskFileLimbs = 8000;
  DiskInt x;
  InitDiskInt(x, "W", 8001 + 7999);
  WriteDiskInt(f.limbs.data(), x, 8001, 7999);
  MoveDiskIntStart(x, 7999);
  x._N = 8001;

  struct Case {
    double count;
    size_t written;
  };
  for (Case c : {Case{96012, 96012}, Case{100000, 96012}, Case{96011, 96012}, Case{1000, 1000}}) {
    WriteDiskIntDigits(x, c.count, "r.txt", 0);
    EXPECT_TRUE(in.folder().Read("r.txt") == DigitLines(digits.substr(0, c.written))) << c.count;
  }
  // Without the lowest limb's file, a count within the top block still
  // writes: the second block is never read.
  ASSERT_EQ(std::remove("W-00"), 0);
  WriteDiskIntDigits(x, 96000, "r.txt", 0);
  EXPECT_TRUE(in.folder().Read("r.txt") == DigitLines(digits.substr(0, 96000)));
  DiskFileLimbs = 250000000;
}

TEST(WriteDigits, BlocksFormattedAtOnceGiveTheSameText) {
  // Text of more than one batch of blocks: random digits with long runs of
  // zeros and nines, counts ending inside the first block, on a block's
  // edge, inside a later batch and past the number's end; every thread
  // count writes the plain layout. The disk number goes by several reads.
  std::mt19937 random(12);
  std::string digits;
  while (digits.size() < size_t(33 * 8000 + 7) * 12) {
    const int run = int(random() % 4);
    const size_t length = run < 2 ? 1 : 200 + random() % 3000;
    for (size_t i = 0; i < length; i++) digits += run == 2 ? '0' : run == 3 ? '9' : char('0' + random() % 10);
  }
  digits.resize(size_t(33 * 8000 + 7) * 12);
  Fraction f(digits);
  InFolder in;
  DiskFileLimbs = 30000;
  DiskInt x;
  InitDiskInt(x, "W", 5 * 8000 + 3);
  WriteDiskInt(f.limbs.data() + f.limbs.size() - 1 - (5 * 8000 + 3), x, 5 * 8000 + 3, 0);
  x._N = 5 * 8000 + 3;
  const std::string diskDigits = digits.substr(0, size_t(5 * 8000 + 3) * 12);
  const int32_t saved = ThreadCount();
  for (int32_t threads : {1, 2, 3, 8}) {
    SetThreadCount(threads);
    for (double count : {1000.0, 96000.0 * 3, 96000.0 * 32 + 5001, 4e6}) {
      const size_t written = std::min(digits.size(), size_t(count + 1) / 2 * 2);
      WriteBigIntDigits(f.number, count, "r.txt", 0);
      EXPECT_TRUE(in.folder().Read("r.txt") == DigitLines(digits.substr(0, written)))
          << count << " digits, " << threads << " threads";
      WriteDiskIntDigits(x, count, "d.txt", 0);
      EXPECT_TRUE(in.folder().Read("d.txt") == DigitLines(diskDigits.substr(0, std::min(written, diskDigits.size()))))
          << count << " digits from disk, " << threads << " threads";
    }
  }
  SetThreadCount(saved);
  DiskFileLimbs = 250000000;
}
