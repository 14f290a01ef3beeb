// Reference digits from MPFR, an independent oracle for the tests.
#pragma once
#include <cstdint>
#include <string>

// The first n decimal digits after the point of pi, respectively sqrt(2).
std::string ReferencePiDigits(int64_t n);
std::string ReferenceSqrt2Digits(int64_t n);
// The same for a constant named as on the command line: pi, sqrt2, e, phi,
// sqrtN, ln2, zeta3, catalan.
std::string ReferenceDigits(const std::string& name, int64_t n);
