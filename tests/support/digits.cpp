#include "support/digits.h"

#include <mpfr.h>

#include <cstdlib>
#include <map>
#include <stdexcept>

namespace {
// The value of a constant named as on the command line (pi, sqrt2, e, phi,
// sqrtN, ln2, zeta3, catalan).
void Evaluate(const std::string& name, mpfr_t x) {
  if (name == "pi") {
    mpfr_const_pi(x, MPFR_RNDZ);
  } else if (name == "e") {
    mpfr_set_ui(x, 1, MPFR_RNDZ);
    mpfr_exp(x, x, MPFR_RNDZ);
  } else if (name == "phi") {
    mpfr_sqrt_ui(x, 5, MPFR_RNDZ);
    mpfr_add_ui(x, x, 1, MPFR_RNDZ);
    mpfr_div_2ui(x, x, 1, MPFR_RNDZ);
  } else if (name.rfind("sqrt", 0) == 0) {
    mpfr_sqrt_ui(x, std::stoul(name.substr(4)), MPFR_RNDZ);
  } else if (name == "ln2") {
    mpfr_const_log2(x, MPFR_RNDZ);
  } else if (name == "zeta3") {
    mpfr_zeta_ui(x, 3, MPFR_RNDZ);
  } else if (name == "catalan") {
    mpfr_const_catalan(x, MPFR_RNDZ);
  } else {
    throw std::invalid_argument("no reference for " + name);
  }
}

std::string Compute(const std::string& name, int64_t n) {
  mpfr_t x;
  mpfr_init2(x, mpfr_prec_t((n + 40) * 3.3219280948873623) + 64);
  Evaluate(name, x);
  mpfr_exp_t exp = 0;
  char* text = mpfr_get_str(nullptr, &exp, 10, size_t(n + 20), x, MPFR_RNDZ);
  std::string all(text);
  mpfr_free_str(text);
  mpfr_clear(x);
  // exp integral digits (none for a value below 1, whose fraction starts
  // with a non-zero digit here), then the fraction. The last digits of the
  // string may be rounded, which the 20 extra digits keep away from n.
  return all.substr(size_t(exp > 0 ? exp : 0), size_t(n));
}

const std::string& Cached(const std::string& name, int64_t n) {
  static std::map<std::pair<std::string, int64_t>, std::string> cache;
  auto key = std::make_pair(name, n);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, Compute(name, n)).first;
  return it->second;
}
}  // namespace

std::string ReferencePiDigits(int64_t n) { return Cached("pi", n); }
std::string ReferenceSqrt2Digits(int64_t n) { return Cached("sqrt2", n); }
std::string ReferenceDigits(const std::string& name, int64_t n) { return Cached(name, n); }
