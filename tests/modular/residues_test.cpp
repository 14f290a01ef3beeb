/*
 * Checks the way from 12-digit limbs to residues modulo the special primes and back, with GMP as
 * the exact reference. Strings of decimal digits, least significant first, link the two sides:
 * StreamDigits makes them from limbs, substrings of g digits are the elements, and MpzFromDigits
 * turns those into GMP integers. The suite first sets up the prime tables, then each test gets its
 * own CRT set-up in TestWork and a scratch folder for the disk numbers and residue files.
 */
#include "modular/residues.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "disk/disk_file.h"
#include "modular/crt.h"
#include "modular/modular_arithmetic.h"
#include "modular/modular_test_util.h"
#include "modular/ntt.h"
#include "runtime/threads.h"

namespace {

// Decimal digits of a stream of words of w digits, least significant digit first.
std::string StreamDigits(const std::vector<double>& words, int w) {
  std::string s;
  for (double v : words) {
    uint64_t x = uint64_t(v);
    // Exactly w digits come out of each word, leading zeros included, so digit k of the stream
    // always has weight 10^k. Words {12, 5} with w = 3 give "210500". Anything of a word above w
    // digits is lost here.
    for (int d = 0; d < w; d++, x /= 10) s.push_back(char('0' + x % 10));
  }
  return s;
}

// The number with the given digits (least significant first).
void MpzFromDigits(mpz_t out, const std::string& digits) {
  // An empty string is not a valid number for mpz_set_str, and elements past the end of the digits
  // arrive here as one.
  if (digits.empty()) {
    mpz_set_ui(out, 0);
    return;
  }
  std::string msf(digits.rbegin(), digits.rend());
  mpz_set_str(out, msf.c_str(), 10);
}

// Each limb is an integer below base. The bases used go up to 10^14, below 2^53, so a double holds
// them exactly.
std::vector<double> RandomLimbs(std::mt19937_64& rng, int32_t n, double base = 1e12) {
  std::vector<double> v(n);
  for (auto& x : v) x = double(rng() % uint64_t(base));
  return v;
}

class Residues : public InTempFolder {
 protected:
  static void SetUpTestSuite() { InitTestNTT(1 << 16, 1e6); }
  void SetUp() override {
    InTempFolder::SetUp();
    InitCRTP(TestWork, 7);
    mpz_inits(x_, t_, nullptr);
  }
  void TearDown() override {
    mpz_clears(x_, t_, nullptr);
    FreeCRTP(TestWork);
    InTempFolder::TearDown();
  }
  // Element j of the digits, modulo prime i.
  double ElementResidue(const std::string& digits, int32_t g, int32_t j, int32_t i) {
    // Element j is the digits from j * g up to (j + 1) * g, cut short at the end of the number. A
    // start beyond the digits has to be caught first, since substr would throw; such an element is
    // zero. The result goes through t_, which is overwritten on each call.
    std::string e = size_t(j) * g < digits.size() ? digits.substr(size_t(j) * g, g) : "";
    MpzFromDigits(t_, e);
    return MpzModDouble(t_, TestTables().SpecialPrimes.p[i]);
  }
  void WriteNumber(DiskInt& x, const char* name, const std::vector<double>& limbs) {
    // The ten limbs asked for beyond the number are spare room. The length in use is set by hand
    // after the write, and ReadNumber relies on it.
    InitDiskInt(x, name, int32_t(limbs.size()) + 10);
    WriteDiskInt(limbs.data(), x, int32_t(limbs.size()), 0);
    x._N = int32_t(limbs.size());
  }
  std::vector<double> ReadNumber(const DiskInt& x) {
    std::vector<double> v(x._N);
    ReadDiskInt(x, v.data(), x._N, 0);
    return v;
  }
  std::mt19937_64 rng_{31};
  mpz_t x_, t_;
};

TEST_F(Residues, RegroupDigitsMovesAnyDigitRange) {
  // Source words have a digits and destination words b; the digits [start, end) go to digit pos
  // and up. In {12, 14, 11, 12, 13} a single digit moves, from the top of the first source word to
  // the top of the first destination word.
  struct Case { int a, b, start, end, pos; };
  for (Case c : {Case{12, 14, 0, 120, 0}, Case{14, 12, 0, 140, 0}, Case{12, 14, 5, 41, 0}, Case{12, 14, 11, 12, 13},
                 Case{7, 12, 0, 126, 7}, Case{7, 12, 3, 4, 11}, Case{12, 7, 2, 100, 6}, Case{14, 12, 1, 139, 11},
                 Case{14, 7, 0, 70, 3}, Case{12, 12, 6, 90, 6}}) {
    SCOPED_TRACE(testing::Message() << c.a << "->" << c.b << " [" << c.start << "," << c.end << ") at " << c.pos);
    // Just enough source words to cover end, rounded up: for end = 41 and a = 12 that is 52 / 12 =
    // 4.
    int nsrc = (c.end + c.a - 1) / c.a;
    std::vector<double> src = RandomLimbs(rng_, nsrc, TestWork.CRTP.Pow10[c.a]);
    int ndst = (c.pos + c.end - c.start) / c.b + 2;
    // Into a cleared destination, then once more on top: the second pass adds.
    std::vector<double> dst(ndst, 0.0);
    RegroupDigits(TestWork, src.data(), c.a, c.start, c.end, dst.data(), c.b, c.pos);
    // Zeros below pos, then the chosen digits, then zeros up to the end of the destination, so a
    // digit written outside the range shows as a difference.
    std::string expected = std::string(c.pos, '0') + StreamDigits(src, c.a).substr(c.start, c.end - c.start);
    expected.resize(size_t(ndst) * c.b, '0');
    EXPECT_EQ(StreamDigits(dst, c.b), expected);
    // StreamDigits drops what exceeds b digits, so an oversized word would pass the comparison
    // above without this check.
    for (double v : dst) EXPECT_LT(v, TestWork.CRTP.Pow10[c.b]);
    std::vector<double> twice = dst;
    RegroupDigits(TestWork, src.data(), c.a, c.start, c.end, twice.data(), c.b, c.pos);
    // The second pass adds word by word without carrying, so a word may now reach 10^b or more.
    for (int i = 0; i < ndst; i++) EXPECT_EQ(twice[i], 2 * dst[i]);
  }
  // 12-digit limbs to 14-digit words and back give the same stream.
  std::vector<double> limbs = RandomLimbs(rng_, 70), words(60, 0.0), back(70, 0.0);
  // Both forms hold the same 840 digits, 70 * 12 = 60 * 14, so nothing is left over in either
  // direction.
  RegroupDigits(TestWork, limbs.data(), 12, 0, 840, words.data(), 14, 0);
  RegroupDigits(TestWork, words.data(), 14, 0, 840, back.data(), 12, 0);
  EXPECT_EQ(back, limbs);
}

TEST_F(Residues, ElementsOfLimbArraysStraddlingLimbs) {
  for (int32_t g : {36, 35, 51, 15, 29}) {
    SCOPED_TRACE(g);
    const int32_t n = g % 2 ? 47 : 48;  // pairs of elements, and one alone
    // Limbs for n * g digits, rounded up, and two more: g = 35 and n = 47 make 1645 digits, hence
    // 138 + 2 limbs.
    std::vector<double> limbs = RandomLimbs(rng_, (n * g + 11) / 12 + 2);
    std::string digits = StreamDigits(limbs, 12);
    std::vector<double> out(size_t(TestWork.NCRT) * n);
    ResiduesOfElements(TestWork, limbs.data(), g, n, out.data());
    // The residues lie prime after prime, n elements for each.
    for (int32_t i = 0; i < TestWork.NCRT; i++)
      for (int32_t j = 0; j < n; j++) ASSERT_EQ(out[i * n + j], ElementResidue(digits, g, j, i)) << i << "," << j;
  }
  // Chunks of the largest value: 10^42 - 1 in three base-10^14 digits.
  std::vector<double> chunks(3, 99999999999999.0), out(TestWork.NCRT);
  ResiduesOfChunks(TestWork, chunks.data(), 3, out.data(), 1);
  mpz_ui_pow_ui(x_, 10, 42);
  mpz_sub_ui(x_, x_, 1);
  for (int32_t i = 0; i < TestWork.NCRT; i++) EXPECT_EQ(out[i], MpzModDouble(x_, TestTables().SpecialPrimes.p[i]));
}

TEST_F(Residues, DiskNumbersToResidueFiles) {
  struct Case { int32_t limbs, g; int64_t bufSize; };
  {  // before any team of threads runs: the death test forks
    DiskInt x;
    WriteNumber(x, "X", RandomLimbs(rng_, 10));
    std::vector<ResidueFile> files(TestWork.NCRT);
    std::vector<double> out(200), buf(60);
    EXPECT_EXIT(ComputeDiskModulos(TestWork, x, 36, out.data(), files.data(), buf.data(), 60),
                testing::ExitedWithCode(FatalExitStatus), "");
    // The child process writes its message to the log in the scratch folder, where the parent can
    // still read it after the child has ended.
    EXPECT_NE(folder_.Read("Torvex.log").find("PROBLEM, BUFFER is too small in ComputeDiskModulos"), std::string::npos);
    DeleteDiskInt(x);
  }
  const int32_t before = ThreadCount();
  // Buffers from a single chunk down to a few elements per chunk, the same
  // residues for every thread count.
  for (int32_t threads : {1, 2, 3, 8})
  for (Case c : {Case{1, 36, 4096}, Case{7, 35, 4096}, Case{1000, 36, 1 << 16}, Case{1000, 51, 400},
                 Case{2345, 35, 700}, Case{2345, 47, 1 << 16}}) {
    SetThreadCount(threads);
    SCOPED_TRACE(testing::Message() << threads << " threads, " << c.limbs << " limbs, g=" << c.g << ", buffer " << c.bufSize);
    std::vector<double> limbs = RandomLimbs(rng_, c.limbs);
    DiskInt x;
    WriteNumber(x, "X", limbs);
    std::vector<ResidueFile> files(TestWork.NCRT);
    for (int32_t i = 0; i < TestWork.NCRT; i++) snprintf(files[i].Name, sizeof files[i].Name, "R%03d", i);
    // Twelve elements of g digits take up exactly g limbs, so the number is cut into groups of g
    // limbs, the last one completed with zeros. For 1000 limbs and g = 36 that is 28 groups, or
    // 336 elements.
    const int32_t elements = 12 * ((c.limbs + c.g - 1) / c.g);
    // No residue is -1, so an element that was never written would also show up in the comparisons
    // below.
    std::vector<double> out(elements + 1, -1.0), buf(c.bufSize);
    ComputeDiskModulos(TestWork, x, c.g, out.data(), files.data(), buf.data(), c.bufSize);
    EXPECT_EQ(out[elements], -1.0);  // nothing written past the elements
    std::string digits = StreamDigits(limbs, 12);
    // The residues of prime 0 come back in out, and those of the other primes go to the files, so
    // the count is checked from 1 on.
    for (int32_t i = 1; i < TestWork.NCRT; i++) ASSERT_EQ(files[i].Count, elements);
    std::vector<double> res(elements);
    for (int32_t i = 0; i < TestWork.NCRT; i++) {
      if (i > 0) ReadFileLimbs(files[i].Name, res.data(), 0, elements);
      const std::vector<double>& r = i == 0 ? out : res;
      for (int32_t j = 0; j < elements; j++) ASSERT_EQ(r[j], ElementResidue(digits, c.g, j, i)) << i << "," << j;
    }
    // The single limb lies wholly in element 0, whose residue is the limb itself. The other eleven
    // elements of the group must be written as zeros.
    if (c.limbs == 1) {
      EXPECT_EQ(out[0], limbs[0]);
      for (int32_t j = 1; j < 12; j++) EXPECT_EQ(out[j], 0);
    }
    EXPECT_EQ(ReadNumber(x), limbs);  // the number itself is left as it was
    for (auto& f : files) std::remove(f.Name);
    DeleteDiskInt(x);
  }
  SetThreadCount(before);
}

// Coefficient residues of an exact product of two numbers' elements (the
// convolution formed with GMP) rebuild the product's limbs, whole or truncated.
TEST_F(Residues, CoefficientsBackToProductLimbs) {
  struct Case { int32_t na, nb, g, alloc, skipGroups; int64_t bufSize; };
  for (Case c : {Case{40, 30, 51, 70, 0, 1 << 14}, Case{40, 30, 51, 70, 0, 900}, Case{1, 1, 36, 2, 0, 4096},
                 Case{200, 130, 36, 330, 0, 1000}, Case{200, 130, 36, 150, 0, 1000}, Case{200, 130, 36, 150, 5, 1000},
                 Case{123, 77, 47, 200, 0, 2000}}) {
    SCOPED_TRACE(testing::Message() << c.na << "x" << c.nb << " g=" << c.g << " alloc=" << c.alloc);
    std::vector<double> a = RandomLimbs(rng_, c.na), b = RandomLimbs(rng_, c.nb);
    std::string da = StreamDigits(a, 12), db = StreamDigits(b, 12);
    const int32_t ea = 12 * ((c.na + c.g - 1) / c.g), eb = 12 * ((c.nb + c.g - 1) / c.g);
    // Coefficients j = sum a_i b_(j-i) of the elements.
    const int32_t ncoef = ea + eb;
    // The index i + j reaches at most ea + eb - 2, so the last coefficient stays zero. The GMP
    // integers are held as plain structs, which a vector does not initialise or release, so each
    // needs its own mpz_init and mpz_clear.
    std::vector<__mpz_struct> ae(ea), be(eb), coef(ncoef);
    for (int32_t j = 0; j < ea; j++) {
      mpz_init(&ae[j]);
      MpzFromDigits(&ae[j], size_t(j) * c.g < da.size() ? da.substr(size_t(j) * c.g, c.g) : "");
    }
    for (int32_t j = 0; j < eb; j++) {
      mpz_init(&be[j]);
      MpzFromDigits(&be[j], size_t(j) * c.g < db.size() ? db.substr(size_t(j) * c.g, c.g) : "");
    }
    for (auto& z : coef) mpz_init(&z);
    for (int32_t i = 0; i < ea; i++)
      for (int32_t j = 0; j < eb; j++) mpz_addmul(&coef[i + j], &ae[i], &be[j]);
    const int32_t total = c.na + c.nb;
    // The number of low limbs of the product that find no room in the result: 200 + 130 - 150 =
    // 180.
    const int32_t excess = std::max(total - c.alloc, 0);
    // A group of 12 coefficients starts g limbs above the one before, so only whole groups within
    // the excess may be skipped. With an excess of 180 and g = 36 that is 5 groups, or 60
    // coefficients.
    const int32_t skip = 12 * std::min(excess / c.g, c.skipGroups);
    std::vector<ResidueFile> files(TestWork.NCRT);
    std::vector<double> last(ncoef - skip), column(ncoef - skip);
    for (int32_t i = 0; i < TestWork.NCRT; i++) {
      for (int32_t j = skip; j < ncoef; j++) column[j - skip] = MpzModDouble(&coef[j], TestTables().SpecialPrimes.p[i]);
      // The last prime's residues are passed in memory and the others through files, whereas
      // ComputeDiskModulos keeps those of prime 0 in memory.
      if (i == TestWork.NCRT - 1) {
        last = column;
      } else {
        snprintf(files[i].Name, sizeof files[i].Name, "B%03d", i);
        WriteFileLimbs(files[i].Name, column.data(), 0, ncoef - skip);
        files[i].Count = ncoef - skip;
      }
    }
    // With more than one thread, the limbs of a chunk are carried and written
    // and the next chunk's residues read while the CRT of another runs: the
    // same limbs, the truncated ones' lowest included.
    const int32_t before = ThreadCount();
    std::vector<double> got;
    for (int32_t threads : {1, 2, 3, 8}) {
      SetThreadCount(threads);
      DiskInt C;
      InitDiskInt(C, "C", c.alloc - 1);
      std::vector<double> buf(c.bufSize);
      CRTDiskModulos(TestWork, files.data(), last.data(), c.g, C, total, skip, buf.data(), c.bufSize);
      ASSERT_EQ(C._N, std::min(total, C._Alloc));
      // The run with one thread comes first and sets the limbs that the other thread counts must
      // reproduce.
      if (got.empty()) got = ReadNumber(C);
      ASSERT_EQ(ReadNumber(C), got) << threads << " threads";
      DeleteDiskInt(C);
    }
    SetThreadCount(before);
    // The exact product's limbs.
    mpz_t pa, pb;
    mpz_inits(pa, pb, nullptr);
    MpzFromDigits(pa, da);
    MpzFromDigits(pb, db);
    mpz_mul(x_, pa, pb);
    // mpz_get_str gives no leading zeros, so the text is laid over a string of zeros. A product of
    // na and nb limbs has at most 12 * (na + nb) digits, so it fits.
    std::string dp(size_t(total) * 12, '0');
    char* text = mpz_get_str(nullptr, 10, x_);
    std::string msf(text);
    free(text);
    std::string lsf(msf.rbegin(), msf.rend());
    std::copy(lsf.begin(), lsf.end(), dp.begin());
    std::vector<double> exact(total);
    for (int32_t i = 0; i < total; i++) {
      std::string w = dp.substr(size_t(i) * 12, 12);
      // Each group of 12 digits is turned back to most significant first for stod, and its value
      // below 10^12 is exact in a double.
      exact[i] = std::stod(std::string(w.rbegin(), w.rend()));
    }
    // Truncated without skipped coefficients the kept limbs are exact; with
    // skipped ones the lowest few of them may miss carries.
    const int32_t unsure = skip > 0 ? (2 * c.g + 20) / 12 + 2 : 0;
    for (int32_t i = unsure; i < int32_t(got.size()); i++) ASSERT_EQ(got[i], exact[i + excess]) << "limb " << i;
    for (auto& z : ae) mpz_clear(&z);
    for (auto& z : be) mpz_clear(&z);
    for (auto& z : coef) mpz_clear(&z);
    mpz_clears(pa, pb, nullptr);
    for (auto& f : files) std::remove(f.Name);
  }
}

}  // namespace
