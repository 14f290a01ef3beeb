// GMP views of the limb numbers (BigInt, SmallInt), so that tests of every
// layer can build operands from exact integers and check results against them.
#pragma once
#include <gmpxx.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "bignum/bigint.h"
#include "bignum/smallint.h"

// GoogleTest prints values through this, so the tests need only libgmp.
inline void PrintTo(const mpz_class& v, std::ostream* os) { *os << v.get_str(); }

// Sum of limb i times base^i; limbs may hold any integer values, either sign.
// Halving keeps the conversion of a million limbs within a second.
mpz_class LimbsValue(const double* limbs, int32_t n, double base);
// 10^(12 k), the weight of BigInt limb k, cached.
const mpz_class& BasePower(int64_t k);
inline mpz_class Value(const SmallInt& x) { return LimbsValue(x._Digits, x._N, SmallIntBase); }
// The BigInt's value times 10^(12 (x._Offset - unitOffset)); the offset must not be below unitOffset.
mpz_class Value(const BigInt& x, int32_t unitOffset = 0);

// The normalised limbs of v: all in [0, base) but a negative top limb -1.
std::vector<double> LimbsOf(const mpz_class& v, double base);

// A record of the given capacity holding the limbs (capacity at least limbs.size()).
BigInt MakeBigInt(const std::vector<double>& limbs, int32_t alloc, int32_t offset = 0);
SmallInt MakeSmallInt(const std::vector<double>& limbs, int32_t alloc);
inline std::vector<double> LimbVector(const BigInt& x) { return {x._Digits, x._Digits + x._N}; }
inline std::vector<double> LimbVector(const SmallInt& x) { return {x._Digits, x._Digits + x._N}; }

// An empty string when the limbs satisfy the normalisation invariants
// (limbs but the top in [0, base), no zero top limb but for zero itself,
// a negative number's top limb negative), otherwise what is wrong.
std::string NormalisationFault(const double* limbs, int32_t n, double base);

// n random limbs in [0, base) with a non-zero top limb, or with top limb -1
// when negative; zeroLow of the lowest limbs are zero. Runs of zeros, of the
// largest limb and of extreme piece values are mixed in.
std::vector<double> RandomLimbs(std::mt19937_64& rng, int32_t n, double base, bool negative = false,
                                int32_t zeroLow = 0);
