#include "bignum/quotient_check.h"

#include <algorithm>
#include <cstring>

#include "bignum/bigint_multiply.h"
#include "bignum/limb_loops.h"
#include "bignum/residue_check.h"
#include "runtime/check_build.h"
#include "runtime/runtime.h"

namespace {
// The error of q B against A stays below one limb of the product: a few
// units of q's last limb times B, and the carries the truncated product
// misses (below 3 10^4 units per limb of its factor pieces and slice);
// the comparison starts a limb above that, so that a wrong limb of q from
// its third up changes it (the lower ones lie within q's error, inside the
// guard digits).
constexpr int32_t kErrorLimbs = 2;
}  // namespace

void LendQuotientCheckRoom(QuotientCheck& c, double* limbs, int32_t capacity) {
  c.Divisor = BigInt{};
  c.Divisor._Digits = limbs;
  c.Divisor._Alloc = capacity;
}

void StartQuotientCheck(QuotientCheck& c, const BigInt& A, const BigInt& B) {
  if (!ChecksBuiltIn) return;
  StartQuotientCheck(c, A, B, ResidueOfLimbs(A._Digits, A._N, 1000000000000u),
                     ResidueOfLimbs(B._Digits, B._N, 1000000000000u));
}

void StartQuotientCheck(QuotientCheck& c, const BigInt& A, const BigInt& B, uint64_t aLimbs, uint64_t bLimbs) {
  if (!ChecksBuiltIn) return;
  if (B._N > c.Divisor._Alloc) FatalError("Error in StartQuotientCheck, the divisor exceeds its copy\n");
  double* const copy = c.Divisor._Digits;
  limb_loops::Run(B._N, 0, [&](int64_t first, int64_t last) {
    std::memcpy(copy + first, B._Digits + first, sizeof(double) * size_t(last - first));
  });
  c.Divisor._N = B._N;
  c.Divisor._Offset = B._Offset;
  c.DividendOffset = A._Offset;
  // The limbs above the lowest ones: what those leave of the whole, at
  // the weight of the first limb above them.
  const int32_t low = std::min(A._N, QuotientKeptLimbs);
  const uint64_t above =
      MulResidue(SubResidue(aLimbs, ResidueOfLimbs(A._Digits, low, 1000000000000u)), ResidueOfBigIntScale(-low));
  ResiduesFromLowLimbs(A._Digits, low, above, c.DividendAbove);
  c.Step.Verified = false;
  c.Step.DividendResidue = c.DividendAbove[0];
  c.Step.DivisorResidue = bLimbs;
}

void ResiduesFromLowLimbs(const double* low, int32_t count, uint64_t above, uint64_t* out) {
  // Horner's rule one limb at a time through the lowest.
  uint64_t r = above;
  for (int32_t j = QuotientKeptLimbs - 1; j >= 0; j--) {
    if (j < count) r = AddResidue(MulResidue(r, 1000000000000u), ResidueOfLimb(low[j]));
    out[j] = j < count ? r : 0;
  }
}

void QuotientCheckWeights(int32_t productOffset, int32_t dividendOffset, int32_t& productFrom,
                          int32_t& dividendFrom) {
  const int32_t weight = std::max(productOffset + kErrorLimbs, dividendOffset);
  productFrom = weight - productOffset;
  dividendFrom = weight - dividendOffset;
}

bool QuotientTopsAgree(uint64_t dividendTop, uint64_t productTop) {
  const uint64_t d = SubResidue(dividendTop, productTop);
  return d == 0 || d == 1 || d == ResiduePrime - 1;
}

namespace {
bool ProductGivesDividend(const QuotientCheck& c, const BigInt& product) {
  int32_t productFrom, dividendFrom;
  QuotientCheckWeights(product._Offset, c.DividendOffset, productFrom, dividendFrom);
  if (dividendFrom >= QuotientKeptLimbs || productFrom >= product._N) return false;
  const uint64_t top = ResidueOfLimbs(product._Digits + productFrom, product._N - productFrom, 1000000000000u);
  return QuotientTopsAgree(c.DividendAbove[dividendFrom], top);
}
}  // namespace

bool FinishQuotientCheck(QuotientCheck& c, FFTWorkspace& w, BigInt& q, BigInt& product) {
  if (!ChecksBuiltIn) return true;
  if (c.Step.Verified && q._N == c.Step.N && q._Offset == c.Step.Offset) {
    // The bound the comparison of the product would ask for: q B truncated
    // to q's limbs starts at weight q's offset + B's top weight.
    int32_t productFrom, dividendFrom;
    const int32_t productOffset = q._Offset + c.Divisor._Offset + c.Divisor._N;
    QuotientCheckWeights(productOffset, c.DividendOffset, productFrom, dividendFrom);
    if (LimbBoundAtMost(c.Step.Error, int64_t(productOffset) + productFrom) && ResidueOfBigInt(q) == c.Step.Residue)
      return true;
  }
  const int32_t alloc = product._Alloc;
  product._Alloc = q._N;
  // The comparison checks the product as well as q; only when it fails is
  // the product made again with its own residue check, so that a fault of
  // the product alone does not condemn a right quotient.
  TopMulBigIntForCheck(w, q, c.Divisor, product);
  bool agree = ProductGivesDividend(c, product);
  if (!agree) {
    TopMulBigInt(w, q, c.Divisor, product);
    agree = ProductGivesDividend(c, product);
  }
  product._Alloc = alloc;
  return agree;
}
