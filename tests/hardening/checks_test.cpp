// Fatal conditions and checks the program cannot be driven into from its
// dialogue: each gives its message and a non-zero exit status (or the right
// verdict), tested on the component.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "modular/crt.h"
#include "modular/modular_arithmetic.h"
#include "modular/ntt.h"
#include "results/verify.h"
#include "support/digits.h"
#include "support/e2e.h"
#include "support/fatal.h"

namespace {

TEST(Checks, Upper2PowerAboveItsLimit) {
  struct Case {
    int64_t n, limit;
    const char* message;
  };
  const Case cases[] = {
      {600, 512, "Error in Upper2Power , N=600 is too big\n"},
      {(int64_t(1) << 30) + 1, int64_t(1) << 30, "Error in Upper2Power , N=1073741825 is too big\n"},
      // A factor longer than any 32-bit transform: no wrap-around to a small size.
      {int64_t(1) << 40, int64_t(1) << 31, "Error in Upper2Power , N=1099511627776 is too big\n"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    EXPECT_EXIT(
        {
          PrepareFatalChild(folder);
          Upper2Power(c.n, c.limit);
        },
        testing::ExitedWithCode(FatalExitStatus), c.message)
        << c.n;
    EXPECT_NE(folder.Read("Torvex.log").find(c.message), std::string::npos) << c.n;
  }
}

// Residues handed to the CRT that no product gives (each a multiple of its
// prime, far beyond it): the reconstruction is beyond M and must not pass.
TEST(Checks, CRTOfResiduesBeyondItsRange) {
  InitNTT(1 << 21, 1e8);
  struct Case {
    double factor;        // y_i = factor * p_i
    const char* console;  // warnings, then the error (a pattern: "." is any character)
    const char* error;
  };
  const Case cases[] = {
      {2, "WARNING in CRT : m is big\nWARNING IN CRT, m=5.00000>0.5 !\n\nERROR IN CRT, m>1\n", "ERROR IN CRT, m>1"},
      {1e4, "WARNING in CRT : m is big\nWARNING IN CRT, m=49995.00187>0.5 !\n\nERROR IN CRT, m>1\n",
       "ERROR IN CRT, m>1"},
      {1e7, "WARNING in CRT : m is big\n\nERROR IN CRT, Result->_N>CRTP._N\n", "ERROR IN CRT, Result->_N>CRTP._N"},
  };
  for (const Case& c : cases) {
    InitCRTP(5);
    std::vector<double> y(NCRT);
    for (int32_t i = 0; i < NCRT; i++) y[i] = c.factor * SpecialPrimes.p[i];
    TempFolder folder;
    EXPECT_EXIT(
        {
          PrepareFatalChild(folder);
          CRT(y.data(), CRTP.CRTResult);
        },
        testing::ExitedWithCode(FatalExitStatus), c.console)
        << c.factor;
    const std::string log = folder.Read("Torvex.log");
    EXPECT_NE(log.find(std::string("=             ERROR              =\n")), std::string::npos);
    EXPECT_NE(log.find(std::string("\n") + c.error + "\nNCRT=5\nalpha[0]="), std::string::npos) << log;
    FreeCRTP();
  }
}

// A result limb that is not a number at a checked place is wrong.
TEST(Checks, VerifyPiRefusesALimbThatIsNotANumber) {
  const std::string digits = ReferencePiDigits(24012);
  std::vector<double> limbs(2001);
  for (int k = 0; k < 2001; k++) limbs[2000 - k] = std::stod(digits.substr(12 * k, 12));
  BigInt pi;
  pi._N = pi._Alloc = 2001;
  pi._Digits = limbs.data();
  EXPECT_EQ(VerifyPi(24012, &pi, nullptr), 1);
  for (double bad : std::vector<double>{std::nan(""), INFINITY, limbs[1] + 1}) {
    std::vector<double> broken = limbs;
    broken[1] = bad;  // limb number 2000 from the top: digits 23989 to 24000
    pi._Digits = broken.data();
    EXPECT_EQ(VerifyPi(24012, &pi, nullptr), 0) << bad;
  }
}

}  // namespace
