/*
 * Checks the search for primes p = k^2+1, the tables InitNTT builds from them, and the arithmetic
 * modulo these primes. Expected values come from GMP or from an independent 128-bit product, so
 * the tested routines never judge themselves. The file's global Table is refilled by each
 * FindSpecialPrimes call, so a test or suite fills it before reading its entries. The arithmetic
 * tests must also call SelectModulus, because products are taken modulo the prime held in
 * TestWork.CurrentModulus.
 */
#include "modular/modular_arithmetic.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "disk/disk_multiply.h"
#include "modular/modular_test_util.h"
#include "modular/ntt.h"
#include "support/fatal.h"

namespace {
// The prime table the tests of this file search and read.
NTTTables Table;

bool IsProbablePrime(double p) {
  mpz_t z;
  mpz_init(z);
  MpzSetDouble(z, p);
  // GMP returns 0 only for a number it has shown composite; 1 means probably prime and 2 certainly
  // prime, so both count.
  bool prime = mpz_probab_prime_p(z, 30) != 0;
  mpz_clear(z);
  return prime;
}

// The first base from 3 up whose power (p-1)/4 is k, or 0 (GMP-free: the
// reference product is an independent __int128 one).
int FirstBaseGivingK(double k) {
  // For a prime p the power (p-1)/4 of a base is a fourth root of one: 1, p-1, k or p-k. Only a
  // base that gives k itself is accepted. The callers' p stays below 2^53, so k*k + 1 is exact.
  double p = k * k + 1;
  for (int i = 3; i <= 999; i++)
    if (RefPowMod(i, uint64_t(p - 1) / 4, p) == k) return i;
  return 0;
}

void CheckTable(int32_t c, int32_t count) {
  FindSpecialPrimes(Table, c, count);
  ASSERT_EQ(Table.NPrimes, count);
  // With k a multiple of 2^e and 2e at least c, k^2 = p-1 is divisible by 2^c. Half of c is
  // rounded up for odd c, and e is never below 13: c = 21 and c = 26 both step by 8192, c = 30 by
  // 32768.
  int32_t e = std::max((c + 1) / 2, 13);
  double K = std::ldexp(1.0, e);
  // The largest multiple of K whose square stays below 2.7e15; for K = 8192 that is 6342*8192 =
  // 51953664.
  double first = std::floor(std::sqrt(2.7e15) / K) * K;
  double next = first;  // every candidate from the first one down is accounted for
  for (int32_t j = 0; j < Table.NPrimes; j++) {
    double p = Table.SpecialPrimes.p[j], k = Table.SpecialPrimes.k[j], w = Table.SpecialPrimes.root[j];
    SCOPED_TRACE(testing::Message() << "c=" << c << " entry " << j << " k=" << k);
    EXPECT_EQ(std::fmod(k, K), 0.0);
    EXPECT_EQ(p, k * k + 1);
    EXPECT_LT(p, 2.7e15);
    EXPECT_EQ(uint64_t(p - 1) % (uint64_t(1) << c), 0u);
    EXPECT_EQ(Table.SpecialPrimes.invK[j], 1.0 / k);
    if (j > 0) {
      EXPECT_LT(p, Table.SpecialPrimes.p[j - 1]);
    }
    EXPECT_TRUE(IsProbablePrime(p));
    // w^(2^(c-2)) = k and k^4 = 1 with k^2 = -1: w has order exactly 2^c.
    EXPECT_EQ(RefPowMod(w, uint64_t(1) << (c - 2), p), k);
    int base = FirstBaseGivingK(k);
    ASSERT_NE(base, 0);
    // The root is the base raised to (p-1)/2^c, so raising it again to 2^(c-2) gives the base to
    // the power (p-1)/4, which is k. That ties the base found here to the order checked above.
    EXPECT_EQ(w, RefPowMod(base, uint64_t(p - 1) >> c, p));
    // Nothing acceptable was skipped between this entry and the previous one.
    for (double skipped = next; skipped > k; skipped -= K)
      EXPECT_TRUE(!IsProbablePrime(skipped * skipped + 1) || FirstBaseGivingK(skipped) == 0) << skipped;
    // The next scan starts one step below this entry, so every candidate between two entries is
    // examined once.
    next = k - K;
  }
}

}  // namespace

TEST(SpecialPrimes, TableBeginsWithTheKnownEntries) {
  struct Entry { double p, k; int base; };
  const Entry known[] = {{2683034461536257, 51798016, 5}, {2676249486950401, 51732480, 47},
                         {2659324631449601, 51568640, 3}, {2650882336358401, 51486720, 7},
                         {2646666221977601, 51445760, 3}};
  // Both values of c step k by 8192 and so find the same primes with the same bases; only the
  // roots differ, through the shift by c.
  for (int32_t c : {21, 26}) {
    FindSpecialPrimes(Table, c, 5);
    for (int j = 0; j < 5; j++) {
      SCOPED_TRACE(testing::Message() << "c=" << c << " entry " << j);
      EXPECT_EQ(Table.SpecialPrimes.p[j], known[j].p);
      EXPECT_EQ(Table.SpecialPrimes.k[j], known[j].k);
      EXPECT_EQ(FirstBaseGivingK(known[j].k), known[j].base);
      EXPECT_EQ(Table.SpecialPrimes.root[j], RefPowMod(known[j].base, uint64_t(known[j].p - 1) >> c, known[j].p));
    }
  }
  // The 19 candidates above the first entry, from k = 51953664 (p = 2699183203024897) down, are rejected.
  EXPECT_EQ(51953664.0 * 51953664.0 + 1, 2699183203024897.0);
  for (double k = 51953664; k > 51798016; k -= 8192) EXPECT_LE(TestSpecialPrime(k, 21, TestWork.CurrentModulus), 0) << k;
  // Testing a candidate overwrites the current modulus even when it is rejected, so the last one
  // tried, k = 51806208, is still there. Code that multiplies afterwards has to select its modulus
  // again.
  EXPECT_EQ(TestWork.CurrentModulus.p, (51798016.0 + 8192) * (51798016.0 + 8192) + 1);
}

TEST(SpecialPrimes, EveryEntryHasItsPropertiesAndNoneIsSkipped) {
  CheckTable(21, 160);
  CheckTable(26, 40);
  CheckTable(30, 30);  // K = 32768: the 1585 candidates start lower
}

class ModularFatal : public InTempFolder {};

TEST_F(ModularFatal, TooFewCandidatesAndTooManyPrimes) {
  // For c = 30 there are only 1585 candidates below the limit, and fewer than 1000 of them
  // qualify.
  EXPECT_FATAL_HERE(FindSpecialPrimes(Table, 30, 1000), "ERROR, not a sufficient number of special primes !");
  EXPECT_NE(folder_.Read("Torvex.log").find("ERROR, not a sufficient number of special primes !"),
            std::string::npos);
  // 10^9 digits on 2^16 elements would need 4705 primes.
  EXPECT_FATAL_HERE(InitNTT(1 << 16, 1e9), "ERROR, too many primes required !");
  EXPECT_NE(folder_.Read("Torvex.log").find("ERROR, too many primes required !"), std::string::npos);
}

TEST_F(ModularFatal, InverseOfANonInvertibleResidue) {
  FindSpecialPrimes(Table, 21, 1);
  double p = Table.SpecialPrimes.p[0];
  // All three are multiples of p, so they share the factor p with the modulus and have no inverse.
  // Even 2p stays below 2^53 and is an exact double.
  for (double a : {0.0, p, 2 * p}) {
    EXPECT_FATAL_HERE(InvMod(a, p), "Error in InvMod, non inversible residu") << a;
    EXPECT_NE(folder_.Read("Torvex.log").find("Error in InvMod, non inversible residu"), std::string::npos);
  }
}

TEST(InitNTT, SizesPrimeCountAndFlags) {
  struct Case { int32_t nnttMax; double digits; int32_t subSize, primes; };
  // SubSize is here the smallest power of two whose square reaches nnttMax: 8 gives 4, 128 gives
  // 16 and 2^21 gives 2048. Even a request for 10 digits gets ten primes.
  for (Case c : {Case{4, 10, 2, 10}, Case{8, 20, 4, 10}, Case{128, 1e4, 16, 34}, Case{1 << 20, 1e6, 1024, 10},
                 Case{1 << 21, 1e9, 2048, 156}}) {
    DiskWorkspace disk;
    // Set beforehand so that the check below proves InitNTT clears it.
    disk.Cached.LastProductByNTT = true;
    const std::shared_ptr<const NTTTables> built = InitNTT(c.nnttMax, c.digits, &disk);
    const NTTTables& t = *built;
    EXPECT_EQ(disk.NTT->Tables, built);
    EXPECT_EQ(t.SubSize, c.subSize) << c.nnttMax;
    EXPECT_EQ(t.NPrimes, c.primes) << c.nnttMax;
    EXPECT_EQ(t.NNTTMax, c.nnttMax);
    EXPECT_TRUE(disk.NTTReady);
    EXPECT_FALSE(disk.Cached.LastProductByNTT);
    // A root of unity of order nnttMax exists modulo p only if nnttMax divides p-1.
    for (int32_t j = 0; j < t.NPrimes; j++) ASSERT_EQ(std::fmod(t.SpecialPrimes.p[j] - 1, c.nnttMax), 0.0);
    // Counting the hits shows that the bit-reversal table is a permutation: every index occurs
    // exactly once.
    std::vector<int32_t> seen(t.SubSize, 0);
    for (int32_t i = 0; i < t.SubSize; i++) seen[t.NTTBitRev[i]]++;
    EXPECT_EQ(seen, std::vector<int32_t>(t.SubSize, 1));
  }
}

// Products, powers and reductions against an independent 128-bit reference,
// for the largest, a middle and the smallest prime of a table.
class ModularOps : public testing::Test {
 protected:
  static void SetUpTestSuite() { FindSpecialPrimes(Table, 21, 60); }
  // First, middle and last of the 60 primes found above; the indices have to follow if that count
  // changes.
  static std::vector<int32_t> Entries() { return {0, 29, 59}; }
  // Written as low + high*k, residues change form at multiples of k, so the list clusters there.
  // p-2 has both parts at k-1, while p-1 = k^2 is the one residue whose high part reaches k.
  static std::vector<double> EdgeResidues(double p, double k) {
    return {0, 1, 2, 3, k - 1, k, k + 1, 2 * k, 2 * k + 1, (k - 1) * k, (k - 1) * k + k - 1,
            k * k - k, (p - 1) / 2, (p + 1) / 2, p - k - 1, p - k, p - k + 1, p - 3, p - 2, p - 1};
  }
  std::mt19937_64 rng_{12345};
  double Residue(double p) { return double(rng_() % uint64_t(p)); }
};

TEST_F(ModularOps, MulModIsExactOnEdgeAndRandomOperands) {
  for (int32_t j : Entries()) {
    SelectModulus(Table, TestWork.CurrentModulus, j);
    double p = TestWork.CurrentModulus.p, k = TestWork.CurrentModulus.k;
    std::vector<double> edges = EdgeResidues(p, k);
    for (double x : edges)
      for (double y : edges) ASSERT_EQ(MulMod(TestWork.CurrentModulus, x, y), RefMulMod(x, y, p)) << x << " * " << y << " mod " << p;
    EXPECT_EQ(MulMod(TestWork.CurrentModulus, p - 1, p - 1), 1);
    // k^2 = p-1, so k acts as a square root of -1.
    EXPECT_EQ(MulMod(TestWork.CurrentModulus, k, k), p - 1);
    for (int i = 0; i < 200000; i++) {
      double x = Residue(p), y = Residue(p);
      double r = MulMod(TestWork.CurrentModulus, x, y);
      ASSERT_EQ(r, RefMulMod(x, y, p)) << x << " * " << y << " mod " << p;
      // The same product with x pre-split, as the twiddles and constants are stored.
      double pair[2];
      PreSplitWith(x, k, TestWork.CurrentModulus.invK, pair);
      ASSERT_EQ(pair[0] + pair[1] * k, x);
      ASSERT_EQ(MulModSplit(pair[0], pair[1], y, p, k, TestWork.CurrentModulus.invK), r);
    }
  }
}

TEST_F(ModularOps, MulByKPowModAndReduceMod) {
  for (int32_t j : Entries()) {
    SelectModulus(Table, TestWork.CurrentModulus, j);
    double p = TestWork.CurrentModulus.p, k = TestWork.CurrentModulus.k;
    EXPECT_EQ(MulByK(TestWork.CurrentModulus, 1), k);
    EXPECT_EQ(MulByK(TestWork.CurrentModulus, k), p - 1);
    // Since k^2 is -1, low + high*k times k becomes -high + low*k. With p = 17 and k = 4, 6 = 2 +
    // 1*4 turns into -1 + 2*4 = 7, and 24 mod 17 is 7.
    for (double x : EdgeResidues(p, k)) ASSERT_EQ(MulByK(TestWork.CurrentModulus, x), RefMulMod(x, k, p)) << x;
    for (int i = 0; i < 50000; i++) {
      double x = Residue(p);
      ASSERT_EQ(MulByK(TestWork.CurrentModulus, x), RefMulMod(x, k, p)) << x;
    }
    for (int i = 0; i < 2000; i++) {
      double x = Residue(p);
      // The exponent is below p, hence below 2^53, and passes through a double unchanged.
      uint64_t e = rng_() % uint64_t(p);
      ASSERT_EQ(PowMod(TestWork.CurrentModulus, x, double(e)), RefPowMod(x, e, p)) << x << "^" << e;
      EXPECT_EQ(PowMod(TestWork.CurrentModulus, x, 0), 1);
      double big = double(rng_() >> 11);  // below 2^53
      ASSERT_EQ(ReduceMod(TestWork.CurrentModulus, big), double(uint64_t(big) % uint64_t(p))) << big;
    }
    // Values on either side of multiples of p, where a quotient wrong by one would return p or a
    // negative number.
    for (double x : {0.0, p - 1, p, p + 1, 2 * p, 3 * p - 1, 9007199254740991.0})
      EXPECT_EQ(ReduceMod(TestWork.CurrentModulus, x), double(uint64_t(x) % uint64_t(p))) << x;
  }
}

TEST_F(ModularOps, ExtendedGcdAndInvMod) {
  for (int i = 0; i < 3000; i++) {
    double a = double(rng_() % uint64_t(2.7e15)), b = double(rng_() % uint64_t(2.7e15) + 1);
    // Random pairs rarely share a large factor. Dividing by 1000 as well keeps both numbers small,
    // and the added f keeps b from becoming zero.
    if (i % 3 == 0) {  // a common factor
      double f = double(rng_() % 1000 + 2);
      a = std::floor(a / f / 1000) * f;
      b = std::floor(b / f / 1000) * f + f;
    }
    double u, v;
    double g = ExtendedGcd(a, b, &u, &v);
    mpz_t za, zb, zg;
    mpz_inits(za, zb, zg, nullptr);
    MpzSetDouble(za, a);
    MpzSetDouble(zb, b);
    mpz_gcd(zg, za, zb);
    ASSERT_EQ(g, mpz_get_d(zg)) << a << " " << b;
    mpz_clears(za, zb, zg, nullptr);
    // The coefficients may be negative and the products far exceed 2^53, so the identity is
    // checked in signed 128-bit integers.
    ASSERT_EQ(__int128(u) * __int128(a) + __int128(v) * __int128(b), __int128(g)) << a << " " << b;
  }
  for (int32_t j : Entries()) {
    double p = Table.SpecialPrimes.p[j];
    for (int i = 0; i < 2000; i++) {
      double x = double(rng_() % uint64_t(p - 1) + 1);
      double inv = InvMod(x, p);
      ASSERT_GE(inv, 0);
      ASSERT_LT(inv, p);
      ASSERT_EQ(RefMulMod(inv, x, p), 1) << x;
    }
    EXPECT_EQ(InvMod(1, p), 1);
    // p-1 is -1 modulo p, and so its own inverse.
    EXPECT_EQ(InvMod(p - 1, p), p - 1);
  }
}
