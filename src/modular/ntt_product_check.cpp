#include "modular/ntt_product_check.h"

#include <cstring>

#include "bignum/residue_check.h"
#include "disk/disk_file.h"
#include "runtime/runtime.h"

namespace {

constexpr uint64_t LimbBase = 1000000000000u;

// The lowest d digits of v (d from 0 to 11): a constant divisor in each case,
// which the compiler turns into a multiplication.
inline uint64_t LowDigits(uint64_t v, int64_t d) {
  switch (d) {
    case 0: return 0;
    case 1: return v % 10u;
    case 2: return v % 100u;
    case 3: return v % 1000u;
    case 4: return v % 10000u;
    case 5: return v % 100000u;
    case 6: return v % 1000000u;
    case 7: return v % 10000000u;
    case 8: return v % 100000000u;
    case 9: return v % 1000000000u;
    case 10: return v % 10000000000u;
    default: return v % 100000000000u;
  }
}

// Gives emit(t, PA(t)) for every prefix of t elements whose end lies in the
// limbs [Limb, Limb + n), then takes those limbs in. The limbs are those of
// |X| as a conversion reads them: integers in [0, 10^12) (the top one of a
// negated number too). A damaged one (out of range, not a number) counts by
// its residue and no digits of its own within an element, so that it
// changes the comparison as any wrong digit does.
template <class Emit>
void Walk(DigitPrefixWalk& s, const double* limbs, int64_t n, Emit emit) {
  for (int64_t q = 0; q < n; q++) {
    if (s.Next > s.Until) {
      // No prefix wanted any more: the rest by Horner's rule.
      s.Below = AddResidue(s.Below, MulResidue(ResidueOfLimbsOnThisThread(limbs + q, n - q, LimbBase), s.Scale));
      s.Scale = MulResidue(s.Scale, PowResidue(LimbBase, n - q));
      s.Limb += n - q;
      return;
    }
    const double x = limbs[q];
    const bool limb = x >= 0 && x < 1e12;
    const uint64_t v = limb ? uint64_t(x) : 0;
    const int64_t end = 12 * (s.Limb + 1);
    while (s.Next * s.G < end) {
      const int64_t d = s.Next * s.G - 12 * s.Limb;  // digits of this limb in the prefix
      s.Last = AddResidue(s.Below, MulResidue(LowDigits(v, d), s.Scale));
      emit(s.Next, s.Last);
      s.Next++;
    }
    s.Below = AddResidue(s.Below, MulResidue(limb ? v : ResidueOfLimb(x), s.Scale));
    s.Scale = MulResidue(s.Scale, LimbBase);
    s.Limb++;
  }
}

// The prefix that ends with the last limb (the limbs are whole elements).
template <class Emit>
void Finish(DigitPrefixWalk& s, Emit emit) {
  const int64_t t = 12 * s.Limb / s.G;
  if (t * s.G == 12 * s.Limb && t >= s.Next) {
    s.Last = s.Below;
    emit(t, s.Last);
    s.Next = t + 1;
  }
}

double AsSlot(uint64_t r) {
  double d;
  std::memcpy(&d, &r, sizeof d);
  return d;
}
uint64_t FromSlot(double d) {
  uint64_t r;
  std::memcpy(&r, &d, sizeof r);
  return r;
}

}  // namespace

NTTProductCheck::NTTProductCheck(DiskWorkspace& dw, int32_t g, int64_t skip) : dw_(dw), g_(g), skip_(skip) {}

LimbChunkSink NTTProductCheck::FirstFactor(bool keepFile, bool every) {
  keepFile_ = keepFile;
  walk_ = DigitPrefixWalk{};
  walk_.G = g_;
  if (!every) walk_.Until = skip_;  // B's elements below skip meet A's prefixes up to skip
  staged_ = filed_ = 0;
  return [this](const double* limbs, int64_t n) {
    double* const block = dw_.Block.get();
    Walk(walk_, limbs, n, [&](int64_t t, uint64_t r) {
      if (!keepFile_ || t != filed_ + staged_) return;
      block[staged_++] = AsSlot(r);
      if (staged_ == DiskBlockLimbs) {
        WriteFileLimbs(PrefixFileName, block, filed_, staged_);
        filed_ += staged_;
        staged_ = 0;
      }
    });
  };
}

void NTTProductCheck::FinishFirstFactor() {
  double* const block = dw_.Block.get();
  Finish(walk_, [&](int64_t t, uint64_t r) {
    if (keepFile_ && t == filed_ + staged_) block[staged_++] = AsSlot(r);
  });
  if (keepFile_ && staged_ > 0) WriteFileLimbs(PrefixFileName, block, filed_, staged_);
  written_ = keepFile_;
  residueA_ = walk_.Last;
  elementsA_ = walk_.Next - 1;
}

void NTTProductCheck::KeptFirstFactor(uint64_t residue, int64_t elements) {
  if (elements < 0) FatalError("Problem in MulDiskIntByNTT, the kept residues were not checked\n");
  residueA_ = residue;
  elementsA_ = elements;
  written_ = elements >= 0;
}

double NTTProductCheck::PrefixOfA(int64_t t) {
  // t falls from one call to the next: the block holds the prefixes just
  // below the last one asked for.
  double* const block = dw_.Block.get();
  if (t < windowFirst_ || t >= windowEnd_) {
    windowFirst_ = t + 1 > DiskBlockLimbs ? t + 1 - DiskBlockLimbs : 0;
    windowEnd_ = t + 1;
    ReadFileLimbs(PrefixFileName, block, windowFirst_, windowEnd_ - windowFirst_);
  }
  return block[t - windowFirst_];
}

void NTTProductCheck::TakeSecond(int64_t t, uint64_t r) {
  // Element k = t - 1 of B, b_k x^k = PB(t) - PB(t - 1), pairs with A's
  // elements from skip - k up.
  const int64_t k = t - 1;
  if (k >= 0 && k < skip_) {
    const int64_t j = skip_ - k < elementsA_ ? skip_ - k : elementsA_;
    const uint64_t pa = j == elementsA_ ? residueA_ : FromSlot(PrefixOfA(j));
    windowSum_ = AddResidue(windowSum_, MulResidue(SubResidue(r, previousB_), pa));
  }
  previousB_ = r;
}

LimbChunkSink NTTProductCheck::SecondFactor() {
  walk_ = DigitPrefixWalk{};
  walk_.G = g_;
  walk_.Until = skip_;  // elements k < skip, prefixes up to skip
  windowSum_ = previousB_ = 0;
  windowFirst_ = windowEnd_ = 0;
  return [this](const double* limbs, int64_t n) {
    Walk(walk_, limbs, n, [&](int64_t t, uint64_t r) { TakeSecond(t, r); });
  };
}

void NTTProductCheck::FinishSecondFactor() {
  Finish(walk_, [&](int64_t t, uint64_t r) { TakeSecond(t, r); });
  residueB_ = walk_.Last;
}

uint64_t NTTProductCheck::Expected(int64_t excess, bool negate, int64_t s0) const {
  const uint64_t window = SubResidue(MulResidue(residueA_, residueB_), windowSum_);
  uint64_t e = MulResidue(window, ResidueOfBigIntScale(int32_t(-excess)));
  if (!negate) return e;
  e = SubResidue(0, e);
  return skip_ > 0 ? SubResidue(e, ResidueOfBigIntScale(int32_t(s0))) : e;
}
