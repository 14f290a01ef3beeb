#include "bignum/bigint_multiply.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "bignum/limb_loops.h"
#include "bignum/residue_check.h"
#include "fft/fft.h"
#include "fft/fft_convolution.h"
#include "runtime/check_build.h"
#include "runtime/parallel.h"
#include "runtime/runtime.h"

namespace {

// A product about to transform its first factor into buffer A may skip it
// when the caller says that the factor is unchanged since the previous
// product; either way the cache then describes buffer A.
void ForwardFirstFactor(FFTWorkspace& s, const double* digits, int32_t n, int32_t L, bool reuse) {
  if (!(reuse && s.CacheLength == L && s.CacheDigits == digits)) ForwardPieces(s, digits, n, s.BufferA, L);
  s.CacheLength = L;
  s.CacheDigits = digits;
}

// Doubles per block of the sweeps over whole arrays (256 KB).
constexpr int64_t kSweepBlock = 1 << 15;

// d[0 .. n) into out, which lies apart from it.
void CopyLimbs(const double* d, int64_t n, double* out) {
  limb_loops::Run(n, 0, [&](int64_t first, int64_t last) {
    std::memcpy(out + first, d + first, size_t(last - first) * sizeof(double));
  });
}

void ZeroLimbs(double* r, int64_t from, int64_t to) {
  ParallelBlocks(from, to, kSweepBlock, [&](int64_t first, int64_t last) {
    std::memset(r + first, 0, size_t(last - first) * sizeof(double));
  });
}

// The spare limb above a result only ever receives the unit that the
// highest convolution output can carry; folding it one limb down keeps the
// value inside the result's limbs before the carry pass.
void FoldSpareLimb(double* r, int32_t spare) {
  if (spare <= 0) return;
  r[spare - 1] += BigIntBase * r[spare];
  r[spare] = 0.0;
}

// Whether the limbs r may receive overlap those of x: a product into such
// a record cannot be made again once it is wrong.
bool Overlaps(const BigInt& r, const BigInt& x) {
  return r._Digits < x._Digits + x._N && x._Digits < r._Digits + r._Alloc + 1;
}

void PutFault(const FFTWorkspace& w, BigInt& r) {
  if (w.ProductFault != nullptr) w.ProductFault(r._Digits, r._N);
}

uint64_t LimbResidue(const BigInt& x) { return ResidueOfLimbs(x._Digits, x._N, 1000000000000u); }

// Factor limbs (both together) from which a product's residue is formed
// alongside it: shorter products are over before a second task would start.
constexpr int64_t kTogetherLimbs = 1 << 14;

// How a product forms the residue its shape must give.
enum class ResidueWay {
  First,     // before the product, which may overwrite a factor
  Together,  // beside it (ResidueAndProduct)
  None,      // not at all: the caller checks the result by an identity
};

// The residue a product of factors of `limbs` limbs in all must give and
// the product itself: at once when `Together` (the result shares no limbs
// with the factors, which both only read) and the product is long, so that
// the residue's passes take the threads that the product's own passes
// leave idle; else the residue first, as the product may overwrite a factor.
template <class Residue, class Product>
void ResidueAndProduct(ResidueWay way, int64_t limbs, Residue residue, Product product) {
  if (way == ResidueWay::None) {
    product();
  } else if (way == ResidueWay::Together && ChecksBuiltIn && limbs >= kTogetherLimbs) {
    ParallelInvoke(residue, product);
  } else {
    residue();
    product();
  }
}

ResidueWay Way(bool together) { return together ? ResidueWay::Together : ResidueWay::First; }

// The residue check of a product r = a b: make() makes it and returns the
// residue, with r's limb 0 as unit, that its shape must give (formed before
// r is written, as r may be a factor): the factors' residues multiplied for
// a whole product, the windowed sum of its pieces for a truncated one
// (bignum/residue_check.h). The first failure makes the product again
// through redo() (a smaller shape, returning its own residue) when its
// factors are still there; a second one, or one that cannot be made again,
// is fatal, naming the product.
// Returns the residue of r's limbs that passed.
template <class Make, class Redo>
uint64_t CheckedProduct(const FFTWorkspace& w, const char* name, BigInt& a, BigInt& b, BigInt& r, Make make,
                        Redo redo) {
  const int32_t na = a._N, nb = b._N;
  const bool again = !Overlaps(r, a) && !Overlaps(r, b);
  const uint64_t expected = make(again);
  PutFault(w, r);
  if (LimbResidue(r) == expected) return expected;
  if (!again)
    FatalError("ERROR, the product of %ld by %ld limbs in %s failed its residue check", long(na), long(nb), name);
  std::printf("\nWARNING, the product of %ld by %ld limbs in %s failed its residue check: made again\n", long(na),
              long(nb), name);
  std::fflush(stdout);
  const uint64_t again_expected = redo();
  PutFault(w, r);
  if (LimbResidue(r) != again_expected)
    FatalError("ERROR, the product of %ld by %ld limbs in %s failed its residue check twice", long(na), long(nb),
               name);
  return again_expected;
}

// `together`: the result shares no limbs with the factors (ResidueAndProduct).
uint64_t MulBigIntOnce(FFTWorkspace& w, BigInt& a, BigInt& b, BigInt& r, bool reuseFirst, bool together,
                       PieceResidues* pieces);
uint64_t TopMulBigIntOnce(FFTWorkspace& w, BigInt& a, BigInt& b, BigInt& r, bool reuseFirst, int32_t slice,
                          ResidueWay way);
uint64_t TopSquareBigIntOnce(FFTWorkspace& w, BigInt& a, BigInt& r, ResidueWay way);

// The residue a piece product of a by b into r (limit 0) must give.
uint64_t PieceResidue(const FFTWorkspace& w, const BigInt& a, const BigInt& b, const BigInt& r, PieceResidues* kept) {
  const int32_t f0 = int32_t(std::min<int64_t>(int64_t(a._N) + b._N, r._Alloc));
  const int32_t L = FFTPieceProductLength(3 * int64_t(a._N), 3 * int64_t(b._N), w.N);
  return PieceProductResidue(a._Digits, a._N, b._Digits, b._N, f0, L / 3, kept);
}

// A piece product of a (the shorter factor) by b, checked by its residue;
// `kept`, when given, holds or receives the residues of b's pieces.
uint64_t CheckedPieceMul(FFTWorkspace& w, BigInt& a, BigInt& b, BigInt& r, bool reuseFirst, bool together,
                         PieceResidues* kept = nullptr) {
  uint64_t expected = 0;
  ResidueAndProduct(
      Way(together), int64_t(a._N) + b._N, [&] { expected = PieceResidue(w, a, b, r, kept); }, [&] { PieceMulBigInt(w, a, b, r, 0, reuseFirst); });
  return expected;
}

// A product made again after a failed check, in a shape smaller than any
// the first attempt used: slices of the shorter factor of half the limbs
// that its transform took (at most w.N / 6), so that every transform is
// shorter (at most the power of two of half the pieces, below any length
// of the whole) and the pieces are other ones.
uint64_t SmallerShapeProduct(FFTWorkspace& w, BigInt& a, BigInt& b, BigInt& r) {
  BigInt& shorter = a._N > b._N ? b : a;
  BigInt& longer = a._N > b._N ? a : b;
  const int32_t first = std::min(shorter._N, w.N / 3);
  return TopMulBigIntOnce(w, shorter, longer, r, false, std::max((first + 1) / 2, 1), ResidueWay::Together);
}

}  // namespace

uint64_t MulBigInt(FFTWorkspace& w, BigInt& a, BigInt& b, BigInt& r, bool reuseFirst, PieceResidues* pieces) {
  return CheckedProduct(w, "MulBigInt", a, b, r, [&](bool together) { return MulBigIntOnce(w, a, b, r, reuseFirst, together, pieces); },
                 [&] { return SmallerShapeProduct(w, a, b, r); });
}

namespace {
// A header of the limbs [from, from + n) of x, at their weight.
BigInt LimbRange(const BigInt& x, int32_t from, int32_t n) {
  BigInt v = x;
  v._Digits += from;
  v._N = n;
  v._Alloc = n;
  v._Offset += from;
  v._Block = nullptr;
  return v;
}

// TopMulBigInt of a b whose lowest piece of b (the pieces are a third of
// the transform that a's limbs take) is short: that piece reaches the kept
// limbs only through the top limbs of a, and their product takes a
// transform of its own length instead of one sized for all of a. The rest
// of b is one or more whole pieces, multiplied as before. Each part is a
// checked product; their sum is carried in r, and `matched` says whether its
// residue is what theirs make. False, with nothing made, for any other
// shape: a longer than a slice, b within one piece, a full last piece, an
// exact product, factors that are not positive, or no shorter transform
// for the piece.
bool TopMulBySplitPiece(FFTWorkspace& w, BigInt& a, BigInt& b, BigInt& r, bool reuseFirst, uint64_t& residue,
                        bool& matched) {
  const int32_t na = a._N, nb = b._N;
  if (na < 1 || na > w.N / 3 || Overlaps(r, a) || Overlaps(r, b)) return false;
  if (a._Digits[na - 1] <= 0 || b._Digits[nb - 1] <= 0) return false;
  const int32_t P = Upper2Power(3 * int64_t(na), w.N) / 3;
  const int32_t low = nb % P;
  const int32_t f0 = int32_t(std::min<int64_t>(int64_t(na) + nb, r._Alloc));
  const int32_t cut = na + nb - f0;  // limbs of the whole product below r
  if (nb <= P || low == 0 || cut == 0 || na + low <= cut) return false;
  // a's limbs from `from` on: the products of the ones below with the piece
  // lie under limb cut - 1 of the whole product, less than one unit of r's
  // lowest limb in all.
  const int32_t from = std::max(0, cut - low - 1);
  const int32_t top = na - from;
  if (Upper2Power(3 * int64_t(std::max(top, low)), w.N) / 3 >= P) return false;

  BigInt aTop = LimbRange(a, from, top), bLow = LimbRange(b, 0, low), bHigh = LimbRange(b, low, nb - low);
  BigInt lower, upper;
  const int32_t lowerKept = na + low - cut, upperBottom = std::max(cut, low), upperKept = na + nb - upperBottom;
  NewBigInt(lower, lowerKept + 2);
  lower._Alloc = lowerKept;
  NewBigInt(upper, upperKept + 2);
  upper._Alloc = upperKept;
  // The product that reuses a's transform first; else the piece first, so
  // that a's transform is the one left for the caller's next product.
  uint64_t lowerResidue = 0, upperResidue = 0;
  if (reuseFirst) {
    upperResidue = TopMulBigInt(w, a, bHigh, upper, true);
    lowerResidue = TopMulBigInt(w, aTop, bLow, lower);
  } else {
    lowerResidue = TopMulBigInt(w, aTop, bLow, lower);
    upperResidue = TopMulBigInt(w, a, bHigh, upper);
  }

  // r = lower + upper B^(upperBottom - cut), at the weight of limb cut.
  const int32_t offset = a._Offset + b._Offset + cut;
  ZeroLimbs(r._Digits, 0, int64_t(f0) + 1);
  for (const BigInt* x : {&lower, &upper}) {
    const int32_t at = x->_Offset - offset;
    for (int32_t i = 0; i < x->_N; i++) r._Digits[at + i] += x->_Digits[i];
  }
  residue = AddResidue(MulResidue(lowerResidue, ResidueOfBigIntScale(lower._Offset - offset)),
                       MulResidue(upperResidue, ResidueOfBigIntScale(upper._Offset - offset)));
  std::free(lower._Block);
  std::free(upper._Block);
  r._N = f0;
  r._Offset = offset;
  UpdateBigInt(r);
  PutFault(w, r);
  matched = LimbResidue(r) == residue;
  return true;
}
}  // namespace

uint64_t TopMulBigInt(FFTWorkspace& w, BigInt& a, BigInt& b, BigInt& r, bool reuseFirst) {
  uint64_t residue = 0;
  bool matched = false;
  if (TopMulBySplitPiece(w, a, b, r, reuseFirst, residue, matched)) {
    if (matched) return residue;
    // A sum that does not give its parts' residue is made again whole.
    std::printf("\nWARNING, the product of %ld by %ld limbs in TopMulBigInt failed its residue check: made again\n",
                long(a._N), long(b._N));
    std::fflush(stdout);
  }
  return CheckedProduct(w, "TopMulBigInt", a, b, r,
                 [&](bool together) { return TopMulBigIntOnce(w, a, b, r, reuseFirst, w.N / 3, Way(together)); },
                 [&] { return SmallerShapeProduct(w, a, b, r); });
}

uint64_t TopSquareBigInt(FFTWorkspace& w, BigInt& a, BigInt& r) {
  return CheckedProduct(w, "TopSquareBigInt", a, a, r, [&](bool together) { return TopSquareBigIntOnce(w, a, r, Way(together)); },
                 [&] { return SmallerShapeProduct(w, a, a, r); });
}

void TopMulBigIntForCheck(FFTWorkspace& w, BigInt& a, BigInt& b, BigInt& r, bool reuseFirst) {
  TopMulBigIntOnce(w, a, b, r, reuseFirst, w.N / 3, ResidueWay::None);
  PutFault(w, r);
}

void TopSquareBigIntForCheck(FFTWorkspace& w, BigInt& a, BigInt& r) {
  TopSquareBigIntOnce(w, a, r, ResidueWay::None);
  PutFault(w, r);
}

namespace {
uint64_t MulBigIntOnce(FFTWorkspace& w, BigInt& a, BigInt& b, BigInt& r, bool reuseFirst, bool together,
                       PieceResidues* pieces) {
  const int32_t na = a._N, nb = b._N;
  const int32_t offset = a._Offset + b._Offset;
  const int64_t pieceCount = 3 * int64_t(std::max(na, nb));

  // The residues of b's pieces are kept only when b is the factor in pieces.
  if (pieceCount > w.N || int64_t(na) + nb > r._Alloc) {
    if (na > nb) return CheckedPieceMul(w, b, a, r, reuseFirst, together);
    return CheckedPieceMul(w, a, b, r, reuseFirst, together, pieces);
  }
  const int32_t L = FFTProductLength(pieceCount, w.N);
  // Very unequal factors: one transform of the short one and pieces of the
  // long one cost less than a transform sized for the long one on both sides.
  if (2 * int64_t(na) < nb) return CheckedPieceMul(w, a, b, r, reuseFirst, together, pieces);
  if (2 * int64_t(nb) < na) return CheckedPieceMul(w, b, a, r, reuseFirst, together);
  // A shorter factor within a third of half the length and a longer one of
  // two such pieces: five transforms of half the length (the shorter one's,
  // then each piece's and its product's) cost less than three of the whole.
  const int64_t half = L / 2, shorter = std::min(na, nb), longer = std::max(na, nb);
  if (3 * shorter <= half && longer <= 2 * (half / 3)) {
    if (na > nb) return CheckedPieceMul(w, b, a, r, reuseFirst, together);
    return CheckedPieceMul(w, a, b, r, reuseFirst, together, pieces);
  }

  uint64_t expected = 0;
  ResidueAndProduct(
      Way(together), int64_t(na) + nb, [&] { expected = MulResidue(LimbResidue(a), LimbResidue(b)); },
      [&] {
        ForwardFirstFactor(w, a._Digits, na, L, reuseFirst);
        ProductPieces(w, w.BufferA, b._Digits, nb, w.BufferB, r._Digits, na + nb, L);
      });
  r._N = na + nb;
  UpdateBigInt(r);
  r._Offset = offset;
  return expected;
}

}  // namespace

void PieceMulBigInt(FFTWorkspace& s, BigInt& a, BigInt& b, BigInt& r, int32_t limit, bool reuseFirst) {
  const int32_t na = a._N, nb = b._N;
  const int32_t offset = a._Offset + b._Offset;
  const double* const aDigits = a._Digits;
  const double* const bDigits = b._Digits;
  const bool sameRecord = &a == &b;
  double* const rd = r._Digits;

  const int32_t L = FFTPieceProductLength(3 * int64_t(na), 3 * int64_t(nb), s.N);
  const int32_t P = L / 3;
  ForwardFirstFactor(s, aDigits, na, L, reuseFirst);
  double* const scratch = s.MulScratch;

  const int32_t f0 = limit > 0 ? limit : int32_t(std::min<int64_t>(int64_t(na) + nb, r._Alloc));
  // When r's limbs (and the spare one above) never meet b's, every piece is
  // split as its transform reads it, straight from b: nothing is staged.
  const bool apart = rd + f0 + 1 <= bDigits || bDigits + nb <= rd;
  int32_t f = f0;
  int32_t g = nb;
  while (f > 0 && g > 0) {
    const int32_t l = std::max(g - P, 0);
    const int32_t m = std::max(l - P, 0);
    const int32_t len = g - l;
    // A square, or the top piece of b being a itself: the spectrum is
    // already in buffer A, and its square goes into buffer B. Otherwise the
    // piece is split into buffer B, and its transform waits for the product
    // (ProductFFT).
    const bool transformed = g == nb && (sameRecord || (bDigits + l == aDigits && len == na));
    if (!transformed && !apart) SplitLimbs(g == nb ? bDigits + l : scratch, len, s.BufferB);
    if (g == nb && limit == 0) ZeroLimbs(rd, std::max(f - g + l, 0), int64_t(f) + 1);
    // Save the next piece before this pass's deposits may overwrite it; a
    // piece is at most L / 3 <= N / 3 limbs, the scratch's length.
    if (l - m > s.N / 3) FatalError("Error in PieceMulBigInt, a piece of %d limbs exceeds the scratch\n", int(l - m));
    if (l > m && !apart) CopyLimbs(bDigits + m, l - m, scratch);


    // Piece 0 of this partial product lands on limb h of r; pieces that
    // would fall below limb 0 of a truncated result are not deposited.
    const int32_t h = f - (na + len);
    const PieceWindow window{h < 0 ? -3 * h : 0, 3 * (na + len) - 1};
    // Limbs first reached by this pass start from zero; its top na limbs
    // add onto the previous pass's partial product.
    if (limit == 0) ZeroLimbs(rd, std::max(h, 0), int64_t(h) + len);
    // With h < 0 the window keeps every deposit at or above rd[0].
    if (transformed) {
      SquareInverseFFT(s, s.BufferA, s.BufferB, L, rd + h, window);
    } else if (apart) {
      ProductFFTOfLimbs(s, s.BufferA, bDigits + l, len, s.BufferB, L, rd + h, window);
    } else {
      ProductFFT(s, s.BufferA, s.BufferB, L, 3 * int64_t(len), rd + h, window);
    }

    f -= len;
    g = l;
  }

  if (limit == 0) {
    FoldSpareLimb(rd, f0);
    r._N = f0;
    r._Offset = offset + na + nb - f0;
    UpdateBigInt(r);
  }
}

namespace {
// Slices of `slice` limbs of a from the top down (w.N / 3 in a run).
uint64_t TopMulBigIntOnce(FFTWorkspace& w, BigInt& a, BigInt& b, BigInt& r, bool reuseFirst, int32_t slice,
                          ResidueWay way) {
  const int32_t P = slice;
  const int32_t na = a._N, nb = b._N;
  const int32_t offset = a._Offset + b._Offset;
  const int32_t f0 = int32_t(std::min<int64_t>(int64_t(na) + nb, r._Alloc));
  ZeroLimbs(r._Digits, 0, int64_t(f0) + 1);

  // Slices of a from the top down, each through a window header of its own
  // (a may be b as well); each slice's product with b ends P limbs lower in
  // r than the previous one.
  BigInt slicePart = a;
  uint64_t expected = 0;
  PieceResidues pieces;  // b's, shared by the slices
  int32_t f = f0;
  for (int32_t d = na; d > 0 && f > 0; d -= P, f -= P) {
    const int32_t c = std::max(d - P, 0);
    slicePart._Digits = a._Digits + c;
    slicePart._N = d - c;
    uint64_t part = 0;
    ResidueAndProduct(
        way, int64_t(slicePart._N) + nb,
        [&] {
          part = PieceProductResidue(slicePart._Digits, slicePart._N, b._Digits, nb, f,
                                     FFTPieceProductLength(3 * int64_t(slicePart._N), 3 * int64_t(nb), w.N) / 3,
                                     &pieces);
        },
        // Only the first slice can be the factor of the previous product.
        [&] { PieceMulBigInt(w, slicePart, b, r, f, reuseFirst && d == na); });
    expected = AddResidue(expected, part);
  }

  FoldSpareLimb(r._Digits, f0);
  r._N = f0;
  r._Offset = offset + na + nb - f0;
  UpdateBigInt(r);
  return expected;
}

// d[0 .. n) times f in place (a power of two: exact).
void ScaleLimbs(double* d, int32_t n, double f) {
  limb_loops::Run(n, 0, [&](int64_t first, int64_t last) {
    for (int64_t i = first; i < last; i++) d[i] *= f;
  });
}

uint64_t TopSquareBigIntOnce(FFTWorkspace& w, BigInt& a, BigInt& r, ResidueWay way) {
  const int32_t P = w.N / 3;
  const int32_t na = a._N;
  const int32_t offset = 2 * a._Offset;
  const int32_t count0 = int32_t(std::min<int64_t>(2 * int64_t(na), r._Alloc));
  ZeroLimbs(r._Digits, 0, int64_t(count0) + 1);

  double* const aDigits = a._Digits;
  BigInt top = a;
  BigInt whole = a;
  uint64_t expected = 0;
  // (top + low)^2 = top (top + 2 low) + low^2: one piece product of the top
  // slice by the whole number with its low part doubled (doubling and
  // halving a double is exact), then the same for the low part alone. The
  // first piece of w is the top slice itself, whose spectrum is copied.
  // The slices add their exact outputs into r in any order: the lowest
  // goes first, so that buffer A is left with the top slice's spectrum,
  // which a product of a by another factor next takes again.
  int32_t slices = 0;
  for (int32_t d = na, count = count0; d > 0 && count > 0; d -= P, count -= 2 * P) slices++;
  for (int32_t k = slices - 1; k >= 0; k--) {
    const int32_t d = na - k * P, count = count0 - 2 * k * P;
    const int32_t n = std::max(d - P, 0);
    top._Digits = aDigits + n;
    top._N = d - n;
    whole._N = d;
    ScaleLimbs(aDigits, n, 2.0);
    uint64_t part = 0;
    ResidueAndProduct(
        way, int64_t(top._N) + whole._N,
        [&] {
          part = PieceProductResidue(top._Digits, top._N, whole._Digits, whole._N, count,
                                     FFTPieceProductLength(3 * int64_t(top._N), 3 * int64_t(whole._N), w.N) / 3);
        },
        [&] { PieceMulBigInt(w, top, whole, r, count); });
    expected = AddResidue(expected, part);
    ScaleLimbs(aDigits, n, 0.5);
  }

  FoldSpareLimb(r._Digits, count0);
  r._N = count0;
  r._Offset = offset + 2 * na - count0;
  UpdateBigInt(r);
  return expected;
}

}  // namespace

namespace {
// f and g at once when the tables have a lane of column and row buffers for
// every thread (transforms at the same time need one each), else in turn.
template <typename F, typename G>
void BothAtOnce(const FFTWorkspace& w, F&& f, G&& g) {
  if (FFTServesThreads(*w.Tables)) {
    ParallelInvoke(f, g);
  } else {
    f();
    g();
  }
}
}  // namespace

void TwoMulBigInt(FFTWorkspace& s, BigInt& A1, BigInt& B1, BigInt& A2, BigInt& B2, BigInt& C, BigInt* D,
                  BigInt& out1, BigInt& out2, BigInt* out3) {
  // Every length is read before any output is written: out1 may be A2,
  // out2 may be C and out3 may be B1.
  const int32_t nA1 = A1._N, nB1 = B1._N, nA2 = A2._N, nB2 = B2._N, nC = C._N;
  const int32_t nD = D ? D->_N : 0;
  const int64_t noLimit = std::numeric_limits<int32_t>::max();
  int32_t L = 0;
  for (int32_t n : {nA1, nB1, nA2, nB2, nC}) L = std::max(L, FFTProductLength(3 * int64_t(n), noLimit));
  if (D) L = std::max(L, FFTProductLength(3 * int64_t(nD), noLimit));
  if (L > s.N / 2) FatalError("Error in TwoMulBigInt, BigInts are two large");

  // Two spectra share each work buffer, the second one past the first's 2L
  // doubles and its run-over.
  double* const a1 = s.BufferA;
  double* const b1 = s.BufferB;
  double* const a2 = s.BufferA + 2 * L + s.T;
  double* const b2 = s.BufferB + 2 * L + s.T;
  // The four forward transforms read only the factors and write only their
  // own spectra: they run at once, each with its own parallel passes, which
  // alone keep few threads busy at the lengths of the top merges.
  BothAtOnce(
      s,
      [&] {
        BothAtOnce(
            s, [&] { ForwardPieces(s, A1._Digits, nA1, a1, L); }, [&] { ForwardPieces(s, B1._Digits, nB1, b1, L); });
      },
      [&] {
        BothAtOnce(
            s, [&] { ForwardPieces(s, A2._Digits, nA2, a2, L); }, [&] { ForwardPieces(s, B2._Digits, nB2, b2, L); });
      });

  // A1 A2 + B1 B2 added in the frequency domain (one pass over the four
  // spectra): one inverse for both.
  SpectrumProductSum(a1, a2, b1, b2, a2, L);
  const int32_t m1 = std::max(nA1 + nA2, nB1 + nB2);
  // Then two chains at once: out1 and after it out3 (D through the spectrum
  // that out1's inverse frees), and out2 (C through b2); out3 and out2 are
  // each one product pass, which never stores the spectrum of D or C nor
  // their product's (and takes the pieces first where the output overwrites
  // the factor). out1 and out3 write only A2's and B1's limbs, which out2's
  // chain never reads, and out2 writes only C's, which the other chain never
  // reads; every other factor an output may overwrite (A2, B2 under out1, A1
  // under out2) was transformed in the first stage.
  BothAtOnce(
      s,
      [&] {
        out1._N = m1;
        InversePieces(s, out1._Digits, m1, a2, L);
        UpdateBigInt(out1);
        if (D && out3) {
          out3->_N = nB1 + nD;
          ProductPieces(s, b1, D->_Digits, nD, a2, out3->_Digits, nB1 + nD, L);
          UpdateBigInt(*out3);
        }
      },
      [&] {
        out2._N = nA1 + nC;
        ProductPieces(s, a1, C._Digits, nC, b2, out2._Digits, nA1 + nC, L);
        UpdateBigInt(out2);
      });
  PutFault(s, out1);
}
