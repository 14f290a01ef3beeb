/*
 * Converts numbers between GMP integers and arrays of double limbs, lowest limb first, and makes
 * and checks such arrays. LimbsOf splits an integer into limbs, MakeBigInt and MakeSmallInt copy
 * limbs into a record, and Value turns a BigInt back through LimbsValue. A negative number has
 * non-negative lower limbs under a top limb of -1, the form that LimbsOf and RandomLimbs produce
 * and NormalisationFault accepts.
 */
#include "support/limbs.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace {
const mpz_class& PowerOf(double base, int64_t k) {
  // The base is part of the key because powers of different bases share this map. Entries are not
  // erased and map nodes do not move, so returned references stay valid as it grows.
  static std::map<std::pair<double, int64_t>, mpz_class> cache;
  auto key = std::make_pair(base, k);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  mpz_class b, p;
  mpz_set_d(b.get_mpz_t(), base);
  mpz_pow_ui(p.get_mpz_t(), b.get_mpz_t(), (unsigned long)k);
  return cache.emplace(key, p).first->second;
}
}  // namespace

const mpz_class& BasePower(int64_t k) { return PowerOf(BigIntBase, k); }

mpz_class LimbsValue(const double* limbs, int32_t n, double base) {
  if (n > 32) {
    // The upper part takes the odd limb: 101 limbs split into 50 low and 51 high, the high part
    // weighing base^50.
    const int32_t half = n / 2;
    return LimbsValue(limbs + half, n - half, base) * PowerOf(base, half) + LimbsValue(limbs, half, base);
  }
  mpz_class v = 0, b, limb;
  mpz_set_d(b.get_mpz_t(), base);
  for (int32_t i = n - 1; i >= 0; i--) {
    mpz_set_d(limb.get_mpz_t(), limbs[i]);
    v = v * b + limb;
  }
  return v;
}

mpz_class Value(const BigInt& x, int32_t unitOffset) {
  mpz_class scale;
  // The difference is cast to unsigned, so an offset below unitOffset would wrap to a huge
  // exponent. Offset 2 with unitOffset 0 scales by 10^24.
  mpz_ui_pow_ui(scale.get_mpz_t(), 10, 12UL * unsigned(x._Offset - unitOffset));
  return LimbsValue(x._Digits, x._N, BigIntBase) * scale;
}

std::vector<double> LimbsOf(const mpz_class& value, double base) {
  mpz_class v = value, b, q, r;
  mpz_set_d(b.get_mpz_t(), base);
  std::vector<double> limbs;
  for (;;) {
    if (v == 0) {
      if (limbs.empty()) limbs.push_back(0.0);
      return limbs;
    }
    // Floor division of -1 gives -1 again, so without this stop the loop would not end.
    if (v == -1) {
      limbs.push_back(-1.0);
      return limbs;
    }
    // Rounding down keeps the remainder in [0, base) for negative values too: -5 in base 10^12
    // leaves 999999999995 and quotient -1, giving the limbs {999999999995, -1}.
    mpz_fdiv_qr(q.get_mpz_t(), r.get_mpz_t(), v.get_mpz_t(), b.get_mpz_t());
    limbs.push_back(mpz_get_d(r.get_mpz_t()));
    v = q;
  }
}

BigInt MakeBigInt(const std::vector<double>& limbs, int32_t alloc, int32_t offset) {
  BigInt x;
  NewBigInt(x, alloc);
  for (size_t i = 0; i < limbs.size(); i++) x._Digits[i] = limbs[i];
  x._N = int32_t(limbs.size());
  x._Offset = offset;
  return x;
}

SmallInt MakeSmallInt(const std::vector<double>& limbs, int32_t alloc) {
  SmallInt x;
  NewSmallInt(x, alloc);
  for (size_t i = 0; i < limbs.size(); i++) x._Digits[i] = limbs[i];
  x._N = int32_t(limbs.size());
  return x;
}

std::string NormalisationFault(const double* limbs, int32_t n, double base) {
  if (n < 1) return "no limbs";
  // The range test is negated as a whole so that a NaN limb fails it as well.
  for (int32_t i = 0; i + 1 < n; i++)
    if (!(limbs[i] >= 0.0 && limbs[i] < base) || limbs[i] != std::floor(limbs[i]))
      return "limb " + std::to_string(i) + " out of range: " + std::to_string(limbs[i]);
  double top = limbs[n - 1];
  if (top != std::floor(top) || top >= base) return "top limb out of range: " + std::to_string(top);
  if (n > 1 && top == 0.0) return "zero top limb";
  // Such a pair has a shorter form: in base 10^12, {999999999999, -1} is 999999999999 - 10^12 =
  // -1, which is the single limb {-1}.
  if (n > 1 && top == -1.0 && limbs[n - 2] == base - 1.0) return "unfolded top run of -1";
  return "";
}

namespace {
// Limbs that stress the carries and the balanced four-digit pieces of the
// FFT: the largest limb, a piece of 5000 or 9999 in each position (the
// balancing edge and the largest pieces), and their neighbours.
std::vector<double> ExtremeLimbs(double base) {
  std::vector<double> e = {base - 1.0, 1.0, std::floor(base / 2), std::floor(base / 2) - 1.0};
  if (base == 1e12)
    for (double x : {500099989999.0, 500000000000.0, 499999999999.0, 999950009999.0, 500050005000.0, 9999.0,
                     99990000.0, 500000009999.0})
      e.push_back(x);
  return e;
}
}  // namespace

std::vector<double> RandomLimbs(std::mt19937_64& rng, int32_t n, double base, bool negative, int32_t zeroLow) {
  std::uniform_int_distribution<int64_t> limb(0, int64_t(base) - 1);
  std::uniform_int_distribution<int> kind(0, 15), runLength(1, 64);
  const std::vector<double> extremes = ExtremeLimbs(base);
  std::uniform_int_distribution<size_t> extreme(0, extremes.size() - 1);
  std::vector<double> v(static_cast<size_t>(n));
  // Mostly uniform limbs, with runs of zeros, of the largest limb and of
  // extreme piece values in between: the cases that break carries and rounding.
  for (int32_t i = 0; i < n;) {
    const int k = kind(rng);
    // Kinds 0 to 12 of 16 give one uniform limb; the other three give a run of up to 64, cut at
    // the end of the array.
    const int32_t run = k < 13 ? 1 : std::min(runLength(rng), n - i);
    for (int32_t j = 0; j < run; j++, i++) {
      if (i < zeroLow)
        v[i] = 0.0;
      else if (k == 13)
        v[i] = 0.0;
      else if (k == 14)
        v[i] = base - 1.0;
      else if (k == 15)
        v[i] = extremes[extreme(rng)];
      else
        v[i] = double(limb(rng));
    }
  }
  // The top limb is settled last, overriding the pattern, so n must be at least 1. Clearing a
  // largest limb below -1 avoids the unfolded form that NormalisationFault rejects.
  if (negative) {
    v[n - 1] = -1.0;
    if (n > 1 && v[n - 2] == base - 1.0) v[n - 2] = 0.0;
  } else {
    while (v[n - 1] == 0.0) v[n - 1] = double(limb(rng));
  }
  return v;
}
