/*
 * Holds VerifyPi against MPFR digits of pi in which one chosen digit can be made wrong. PiFraction
 * packs the digits into limbs and hangs a BigInt on them, and the tests pass that number directly
 * or through a DiskInt. The answer is 1 for digits accepted and 0 for an error found.
 */
#include "results/verify.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "disk/disk_file.h"
#include "disk/diskint.h"
#include "support/digits.h"
#include "support/e2e.h"

namespace {
// The fraction of pi to a number of digits in limbs, top limb first in
// digit order (limb _N - 1 holds digits 1 to 12), with one digit changeable.
struct PiFraction {
  std::vector<double> limbs;
  BigInt number;
  explicit PiFraction(int64_t digitCount, int64_t wrongDigit = 0) {
    std::string digits = ReferencePiDigits(digitCount);
    if (wrongDigit > 0) {
      char& d = digits[size_t(wrongDigit - 1)];
      // A 9 becomes 0, so the changed character is still a digit.
      d = d == '9' ? '0' : char(d + 1);
    }
    size_t n = digits.size() / 12;
    limbs.assign(n + 1, 0.0);
    for (size_t k = 0; k < n; k++) limbs[n - 1 - k] = std::stod(digits.substr(12 * k, 12));
    number._N = number._Alloc = int32_t(n);
    number._Offset = -int32_t(n);
    // number only points into limbs, so the vector must outlive it and must not be resized.
    number._Digits = limbs.data();
  }
};
}  // namespace

TEST(VerifyPi, ChecksOnlyThePlacesInsideTheDigitCount) {
  struct Case {
    const char* what;
    int64_t wrongDigit;  // 0: all right
    double digitCount;
    int expected;
  };
  // Errors at 23989 and 24000 are seen, those at 23988 and 24001 are not. A place counts only when
  // the digit count is above its last digit: 24000 leaves this one out, 24001 brings it in.
  const Case cases[] = {
      {"right digits", 0, 1000000, 1},
      {"digit 24000 wrong, 24000 digits: no place applies", 24000, 24000, 1},
      {"digit 24000 wrong, 24001 digits", 24000, 24001, 0},
      {"digit 23989 wrong", 23989, 1000000, 0},
      {"digit 23988 wrong: outside every place", 23988, 1000000, 1},
      {"digit 24001 wrong: outside every place", 24001, 1000000, 1},
      {"digit 999600 wrong, 999600 digits: its place is the limit", 999600, 999600, 1},
      {"digit 999600 wrong, 999601 digits", 999600, 999601, 0},
      {"digit 49909 wrong", 49909, 1000000, 0},
  };
  for (const Case& c : cases) {
    PiFraction pi(1000008, c.wrongDigit);
    EXPECT_EQ(VerifyPi(c.digitCount, &pi.number, nullptr), c.expected) << c.what;
  }
}

TEST(VerifyPi, AResultTooShortForItsCountIsWrong) {
  PiFraction pi(30000);
  EXPECT_EQ(VerifyPi(30000, &pi.number, nullptr), 1);
  pi.number._N = 1000;  // 12000 digits where 30000 were asked
  // With 2501 limbs the pointer moves by 1500, so limb 999 is the old limb 2499 and digits 1 to 12
  // stay on top.
  pi.number._Digits += pi.limbs.size() - 1 - 1000;
  EXPECT_EQ(VerifyPi(30000, &pi.number, nullptr), 0);
}

TEST(VerifyPi, ReadsTheLimbsOfADiskResult) {
  TempFolder folder;
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
  for (int64_t wrong : {int64_t(0), int64_t(23995), int64_t(999590), int64_t(500000)}) {
    PiFraction pi(1000008, wrong);
    DiskInt x;
    InitDiskInt(x, "AA", pi.number._N);
    BigIntToDiskInt(pi.number, x);
    int expected = wrong == 0 || wrong == 500000 ? 1 : 0;
    EXPECT_EQ(VerifyPi(1000000, nullptr, &x), expected) << wrong;
    DeleteDiskInt(x);
  }
  ASSERT_EQ(chdir(cwd), 0);
}
