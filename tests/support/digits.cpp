#include "support/digits.h"

#include <mpfr.h>

#include <cstdlib>
#include <map>

namespace {
enum class Constant { Pi, Sqrt2 };

std::string Compute(Constant c, int64_t n) {
  mpfr_t x;
  mpfr_init2(x, mpfr_prec_t((n + 40) * 3.3219280948873623) + 64);
  if (c == Constant::Pi)
    mpfr_const_pi(x, MPFR_RNDZ);
  else
    mpfr_sqrt_ui(x, 2, MPFR_RNDZ);
  mpfr_exp_t exp = 0;
  char* text = mpfr_get_str(nullptr, &exp, 10, size_t(n + 20), x, MPFR_RNDZ);
  std::string all(text);
  mpfr_free_str(text);
  mpfr_clear(x);
  // exp is 1: one integral digit, then the fraction. The last digits of the
  // string may be rounded, which the 20 extra digits keep away from n.
  return all.substr(1, size_t(n));
}

const std::string& Cached(Constant c, int64_t n) {
  static std::map<std::pair<int, int64_t>, std::string> cache;
  auto key = std::make_pair(int(c), n);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, Compute(c, n)).first;
  return it->second;
}
}  // namespace

std::string ReferencePiDigits(int64_t n) { return Cached(Constant::Pi, n); }
std::string ReferenceSqrt2Digits(int64_t n) { return Cached(Constant::Sqrt2, n); }
