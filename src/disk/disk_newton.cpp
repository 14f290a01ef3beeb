#include "disk/disk_newton.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bignum/bigint_newton.h"
#include "bignum/residue_check.h"
#include "disk/disk_file.h"
#include "disk/disk_multiply.h"
#include "disk/disk_residue.h"
#include "fft/fft.h"
#include "runtime/check_build.h"
#include "runtime/runtime.h"

namespace {

int32_t HeldLimbs(const DiskWorkspace& dw) { return dw.FFT->N / 3; }

void Progress(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

void Percentage(double value) {
  std::printf("\b\b\b%2.0lf%%", value);
  std::fflush(stdout);
}

// Turns t = p, a product very close to 1, into |1 - p| and returns the sign
// of 1 - p. The current y is taken to be right to y._N - 10 limbs, so the
// limbs between there and the top are not read: they are all 0 (p >= 1) or
// all 999999999999 (p < 1). For p < 1 the result is 1 - p less one unit of
// its lowest limb, far below the precision that matters.
int32_t ExtractError(DiskWorkspace& dw, DiskInt& t, const DiskInt& y) {
  double* W = dw.WorkBuffer;
  const int32_t h = HeldLimbs(dw);
  double top;
  ReadDiskInt(t, &top, 1, t._N - 1);
  const int32_t sign = top == 1.0 ? -1 : 1;
  const int32_t n = std::min(t._N - y._N + 10, t._N - 1);
  const int32_t bottom = std::max(n - h, 0);
  if (n > bottom) ReadDiskInt(t, W, n - bottom, bottom);
  const double skip = sign < 0 ? 0.0 : BigIntTopLimb;
  int32_t j = n - 1;
  while (j >= bottom && W[j - bottom] == skip) j--;
  t._N = j >= bottom ? j + 1 : bottom;
  if (t._N < 1) {
    // p is 1 to the last limb: a zero error.
    double zero = 0;
    WriteDiskInt(&zero, t, 1, 0);
    t._N = 1;
    return sign;
  }
  if (sign > 0) {
    for (int32_t hi = t._N; hi > 0;) {
      const int32_t cnt = std::min(h, hi);
      ReadDiskInt(t, W, cnt, hi - cnt);
      for (int32_t i = 0; i < cnt; i++) W[i] = BigIntTopLimb - W[i];
      WriteDiskInt(W, t, cnt, hi - cnt);
      hi -= cnt;
    }
  }
  return sign;
}

// The view of t's files just above its top limb, where y |1 - p| is formed
// without further scratch files.
DiskInt CorrectionView(const DiskInt& t, const DiskInt& y) {
  DiskInt v = t;
  MoveDiskIntStart(v, t._FileStart + t._N);
  v._Alloc = std::min({t._Alloc - t._N, y._N, t._N});
  return v;
}

// Restarts the doubling from the top U limbs of y, so that the last steps
// end just above the capacity instead of overshooting it.
void KeepTopLimbs(DiskWorkspace& dw, DiskInt& y, int32_t halveTo) {
  double* W = dw.WorkBuffer;
  const int32_t h = HeldLimbs(dw);
  int32_t a = y._Alloc;
  while (a > halveTo) a /= 2;
  const int32_t U = a + 3;
  const int32_t from = y._N - U;
  for (int32_t p = 0; p < U; p += h) {
    const int32_t cnt = std::min(h, U - p);
    ReadDiskInt(y, W, cnt, from + p);
    WriteDiskInt(W, y, cnt, p);
  }
  y._N = U;
  y._Offset = -U;
}

// Two limbs of a double-precision start value f in (0, 1].
void StartValue(double f, DiskInt& y) {
  double limbs[2];
  limbs[1] = std::floor(f * 1e12);
  limbs[0] = std::floor((f * 1e12 - limbs[1]) * 1e12);
  WriteDiskInt(limbs, y, 2, 0);
  y._N = 2;
  y._Offset = -2;
}

}  // namespace

namespace {
constexpr uint64_t kLimbBase = 1000000000000u;

// The last Newton step of an inverse square root on disk, made over by
// residues, as ShortSqrtInvBigInt makes over its own in memory: y' = y +
// sign v, v = (y e) / 2 truncated, e = |1 - x y^2| read from the square t.
// The square and the correction are checked products that hand over the
// residue of what they wrote; the short products, the reading of e (the
// limbs above it must be the pattern of 1: the residue of t's limbs is
// split there), the halving, the lowest limbs the correction drops and the
// addition are made over from them. Matching residues say y' is that
// step's exact result; then x y'^2 - 1 = -(3/4) e^2 - e^3 / 4 plus the
// truncations (a few units of y''s last limb times x y < 100, and the
// square's lowest limbs times x, below a limb of t), and an e below
// B^((3 - N') / 2) makes x y'^2 read as 1 to all but its last
// InvSqrtCheckSlack limbs, what the check by squaring would find. The
// square of y is that identity for y itself at full precision, so a fault
// anywhere before the step changes e and fails the bound.
struct DiskStep {
  bool Matched = true;
  int32_t N = 0, Offset = 0;  // t's limbs and offset before e is read
  uint64_t T = 0;             // the residue of t's limbs then
};
}  // namespace

void ShortSqrtInvDiskInt(DiskWorkspace& dw, int32_t x, DiskInt& y, DiskInt& t, DiskInvSqrtProof* proof) {
  const int32_t h = HeldLimbs(dw);
  StartValue(1.0 / std::sqrt(double(x)), y);

  // x = K c for two short multiplications with small factors.
  int32_t K, c;
  SplitShortFactor(x, K, c);
  if (K > 1000) FatalError("Error in ShortSqrtInvBigInt, K is too large");
  if (proof != nullptr) *proof = DiskInvSqrtProof{false, 0, 0, 0, proof->SquareFault};
  // The work buffer is free between the operations of a step.
  const DiskWorkArea runs = WorkBufferArea(dw, dw.WorkBufferSize);

  Progress("SquareRoot :  0%");
  bool first = true;
  while (y._N < y._Alloc - 5) {
    Percentage(100.0 * y._N / y._Alloc);
    // A step about doubles y's limbs (a few short of it): the one that can
    // end the iteration is made over by residues, when its square goes by
    // FFT (a square by NTT forms no residue of its own; the check by
    // squaring then decides).
    const bool verify = proof != nullptr && ChecksBuiltIn && 2 * int64_t(y._N) + 16 >= y._Alloc - 5 &&
                        !ProductGoesByNTT(dw, std::min(2 * y._N, t._Alloc - 1));
    DiskStep step;
    const uint64_t yBefore = verify ? ResidueOfDiskInt(y, runs) : 0;
    t._Alloc -= 1;
    // y is the first factor of the next product too: keep its residues.
    uint64_t square = 0;
    SquareDiskInt(dw, y, t, 1, ResidueOptions{true, false}, verify ? &square : nullptr);
    t._Alloc += 1;
    if (verify && proof->SquareFault != nullptr) proof->SquareFault(t);
    if (verify) {
      // The square's limbs against the windowed residue of y y. The pairs
      // of limbs whose products straddle the lowest kept limb lie among
      // y's lowest `dropped` limbs: when these fit the last pass's held
      // piece, they all come from that piece times itself, split into
      // pieces as the windowed residue splits y (the other passes' doubled
      // limbs only meet in pairs wholly kept or wholly dropped).
      const int32_t dropped = 2 * y._N - t._N;
      const int32_t lastPiece = (y._N - 1) % h + 1;
      const bool few = dropped >= 0 && dropped + 1 <= lastPiece;
      double* low = dw.WorkBuffer;  // free between the products
      if (few) ReadDiskInt(y, low, dropped + 1, 0);
      const uint64_t yLimbs = MulResidue(yBefore, ResidueOfBigIntScale(-y._Offset));
      const uint64_t expected =
          few ? MulResidue(WindowedProductResidue(low, dropped + 1, yLimbs, low, dropped + 1, yLimbs, dropped),
                           ResidueOfBigIntScale(-dropped))
              : 0;
      step.Matched = few && square == expected;
      step.T = MulResidue(square, MulResidue(uint64_t(K), uint64_t(c)));
    }
    ShortMulDiskInt(t, K, t);
    if (c != 1) ShortMulDiskInt(t, c, t);
    step.N = t._N;
    step.Offset = t._Offset;
    const int32_t sign = ExtractError(dw, t, y);
    uint64_t e = 0;
    if (verify) {
      // Below 1 (sign > 0) t is nines from limb n up and e their nines'
      // complement below; above 1 it is 1 at its top, zeros down to limb n,
      // and e its limbs below n.
      const int32_t n = t._N, N = step.N;
      e = ResidueOfDiskIntLimbs(t, 0, n, runs);
      const uint64_t above = ResidueOfDiskIntLimbs(t, n, N - n, runs);
      const uint64_t low = sign > 0 ? SubResidue(SubResidue(ResidueOfBigIntScale(n), 1), e) : e;
      const uint64_t pattern = sign > 0 ? SubResidue(ResidueOfBigIntScale(N - n), 1) : ResidueOfBigIntScale(N - 1 - n);
      const bool nearOne = sign > 0 ? N + step.Offset == 0 : N - 1 + step.Offset == 0;
      step.Matched = step.Matched && nearOne && n < N && above == pattern &&
                     AddResidue(low, MulResidue(above, ResidueOfBigIntScale(n))) == step.T;
    }
    DiskInt v = CorrectionView(t, y);
    uint64_t correction = 0;
    if (verify)
      // Its reads of y and e are tied to the residues they were read with
      // above (a misread of either makes the product again).
      MulDiskInt(dw, y, t, v, ResidueOptions{false, dw.Cached.LastProductByNTT},
                 "the last correction of the inverse square root", &correction,
                 KnownFactors{MulResidue(yBefore, ResidueOfBigIntScale(-y._Offset)), e});
    else
      MulDiskInt(dw, y, t, v, ResidueOptions{false, dw.Cached.LastProductByNTT});
    double lowest = 0;
    if (verify) ReadDiskInt(v, &lowest, 1, 0);
    ShortDivDiskInt(v, 2, v, WorkBufferArea(dw, 2 * h));
    uint64_t half = 0;
    if (verify) {
      // e still what it was after the product that read it. The half is
      // the correction less its lost parity, over 2 (2^60 is the inverse of
      // 2 modulo 2^61 - 1): the addition reads its limbs, and y with them,
      // against the residue of its result.
      const double parity = lowest - 2.0 * std::floor(lowest * 0.5);
      step.Matched = step.Matched && ResidueOfDiskIntLimbs(t, 0, t._N, runs) == e;
      half = ResidueAtWeight(MulResidue(SubResidue(correction, uint64_t(parity)), uint64_t(1) << 60), v._Offset);
    }
    int32_t NN = -v._Offset;
    if (NN > y._Alloc) {
      // The doubling would pass the capacity: the correction's lowest limbs
      // are dropped, so that its other limbs keep their weights and y stops
      // at its capacity instead of overshooting it.
      if (verify) half = SubResidue(half, ResidueBelowWeight(v, v._Offset + NN - y._Alloc, runs));
      MoveDiskIntStart(v, v._FileStart + NN - y._Alloc);
      NN = y._Alloc;
    }
    const int32_t eLimbs = t._N;
    ShiftAndAdd(dw, y, NN - y._N, v, sign);
    if (verify) {
      // y moved up by its new limbs, v added at y's new lowest limb.
      const uint64_t expected = sign > 0 ? AddResidue(yBefore, half) : SubResidue(yBefore, half);
      const uint64_t result = ResidueOfDiskInt(y, runs);
      // The bound on e: e < B^(its limbs + t's offset), and the truncation
      // of the square times x stays below a limb of t.
      const int64_t eTop = std::max<int64_t>(int64_t(eLimbs) + step.Offset, int64_t(step.Offset) + 2);
      proof->Held = step.Matched && result == expected && y._N == NN && y._Offset == -NN &&
                    NN >= y._Alloc - 5 && 2 * eTop <= 3 - int64_t(NN);
      proof->Residue = result;
      proof->N = y._N;
      proof->Offset = y._Offset;
    } else if (proof != nullptr) {
      proof->Held = false;
    }
    if (first && y._N >= 256) {
      KeepTopLimbs(dw, y, 240);
      first = false;
      if (proof != nullptr) proof->Held = false;
    }
  }
  Progress("\b\b\b  Done\n");
}

void InvDiskInt(DiskWorkspace& dw, DiskInt& x, DiskInt& y, DiskInt& t) {
  const int32_t savedOffset = x._Offset;
  double top[3];
  ReadDiskInt(x, top, 3, x._N - 3);
  const double v = top[2] + top[1] * 1e-12 + top[0] * 1e-24;
  StartValue(1.0 / v, y);
  x._Offset = 0;

  Progress("Inverse :  0%");
  bool first = true;
  while (y._N < y._Alloc - 5) {
    Percentage(100.0 * y._N / y._Alloc);
    // y approximates the reciprocal of x's top G limbs read as an integer.
    const int32_t G = std::min({2 * y._N, y._Alloc, x._N});
    const int32_t xN = x._N, xStart = x._FileStart;
    x._FileStart += xN - G;
    x._N = G;
    y._Offset = 1 - y._N - G;
    const int32_t tAlloc = t._Alloc;
    t._Alloc = std::min(t._Alloc, 2 * y._N);
    MulDiskInt(dw, y, x, t);
    t._Alloc = tAlloc;
    x._N = xN;
    x._FileStart = xStart;

    const int32_t sign = ExtractError(dw, t, y);
    DiskInt v = CorrectionView(t, y);
    MulDiskInt(dw, y, t, v);
    int32_t NN = y._Offset + y._N - v._Offset;
    if (NN > y._Alloc) {
      // The correction's lowest limbs fall below the capacity: drop them, so
      // that its other limbs keep their weights.
      MoveDiskIntStart(v, v._FileStart + NN - y._Alloc);
      NN = y._Alloc;
    }
    ShiftAndAdd(dw, y, NN - y._N, v, sign);
    if (first && NN >= 512) {
      KeepTopLimbs(dw, y, 480);
      first = false;
    }
  }
  Progress("\b\b\b  Done\n");
  y._Offset = 1 - y._N - x._N;
  x._Offset = savedOffset;
}

namespace {
// The residue of what SubstractDiskInt(a, b) leaves, from that of a and
// that of b's limbs from a's lowest weight up (with their offsets): a's
// limbs below b's lowest limb are left out too, read here before the
// subtraction overwrites them.
uint64_t DifferenceResidue(const DiskInt& a, uint64_t ra, const DiskInt& b, uint64_t rbAbove, DiskWorkArea area) {
  return SubResidue(SubResidue(ra, ResidueBelowWeight(a, b._Offset, area)), rbAbove);
}
}  // namespace

void DivDiskInt(DiskWorkspace& dw, DiskInt& A, DiskInt& divisor, DiskInt& T, BigInt& Q, BigInt& I, DiskInt* work,
                DiskDivisionProof* proof) {
  const int32_t h = HeldLimbs(dw);
  const int32_t nD = divisor._N;
  int32_t k = std::min(h, nD);
  // The proof of the quotient by its own steps. With D = V I = 1 + e after
  // the first two products (V the divisor, A0 the dividend, A = A0 I), each
  // pass takes Q, the top k limbs of e, and makes A (1 - Q) and
  // D (1 - Q) = 1 + (e - Q) - Q e: e - Q is e with its top k limbs left out
  // (D's length less k), and Q e is the product subtracted from what is
  // left. So the passes keep (1 + e) times the product of the (1 - Q)
  // equal to 1 + e0, and A equal to A0 I times that product, whatever I is;
  // the division ends when e has no limb left, so A = A0 I / (1 + e0) =
  // A0 / V, up to what the passes leave out by design:
  //  - the limbs of each product below its operand's lowest limb, at most
  //    a unit of that limb each, as the truncated products drop them;
  //  - the parts of A and e below the views the products take, and Q e
  //    once e has at most half its limbs: below |Q| |e| < B^(2 t) <=
  //    B^(nD + 2 offset of D), t the weight above e's top limb (B = 10^12),
  //    that is at the weight of D's lowest limbs;
  // a few units of the last limbs of A and of e per pass over about nD / k
  // passes, within the error the check by q V allows. None of this depends
  // on the data but through e's length, which the code reads, not assumes.
  // What is left to prove is that every step made what it says: the
  // products check themselves by residues (and hand over the residues of
  // what they wrote and, for the first two, of the dividend and divisor
  // they read, which must be those the caller's checks found, when it
  // knows them), the reciprocal and each Q are the same in the two
  // products that use them, every subtraction is made over from the
  // residues of its operands, and e on disk is read back in whole at each
  // pass against what the steps made of it, so that each Q is the top of
  // the right e. The quotient's limbs, last, must give the residue the
  // steps made of A: the caller reads them (DiskDivisionProof::Quotient).
  const bool prove = proof != nullptr && ChecksBuiltIn;
  bool held = prove;
  // The work buffer is free between the products and the subtractions.
  const DiskWorkArea runs = WorkBufferArea(dw, dw.WorkBufferSize);

  // The reciprocal of the divisor's top k limbs, in memory.
  ReadDiskInt(divisor, Q._Digits, k, nD - k);
  Q._N = k;
  Q._Offset = divisor._Offset + nD - k;
  BigInt scratch;
  scratch._N = 0;
  scratch._Alloc = dw.WorkBufferSize;
  scratch._Offset = 0;
  scratch._Digits = dw.WorkBuffer;
  const int32_t iAlloc = I._Alloc;
  I._Alloc = k;
  InvBigInt(*dw.FFT, Q, I, scratch);
  I._Alloc = iAlloc;

  // From here on D is the divisor times I, in its own files or in work's.
  DiskInt& D = work != nullptr ? *work : divisor;
  D._Alloc = divisor._Alloc;
  const uint64_t reciprocal = prove ? ResidueOfLimbs(I._Digits, I._N, kLimbBase) : 0;
  uint64_t dLimbs = 0, aLimbs = 0, dRead = 0, aRead = 0;
  const bool tie = prove && proof->Known;
  MulBigByDiskInt(dw, I, divisor, D, false, nullptr, prove ? &dLimbs : nullptr, 0, nullptr, tie ? &dRead : nullptr);
  MulBigByDiskInt(dw, I, A, A, /*reuseFirst=*/true, nullptr, prove ? &aLimbs : nullptr, 0, nullptr,
                  tie ? &aRead : nullptr);
  held = held && ResidueOfLimbs(I._Digits, I._N, kLimbBase) == reciprocal;
  // The divisor and the dividend the products read are the ones checked before.
  if (tie) held = held && dRead == proof->Divisor && aRead == proof->Dividend;
  // The residues of e = D - 1 and of A as the steps make them.
  uint64_t e = prove ? SubResidue(ResidueAtWeight(dLimbs, D._Offset), 1) : 0;
  uint64_t a = prove ? ResidueAtWeight(aLimbs, A._Offset) : 0;

  // D is now 1 + e: keep e, with a top limb -1 when it is negative.
  {
    double* W = dw.WorkBuffer;
    const int32_t kk = std::min(k, D._N);
    const int32_t base = D._N - kk;
    ReadDiskInt(D, W, kk, base);
    if (W[kk - 1] == 1.0) {
      D._N -= 1;
      for (int32_t j = kk - 2; j >= 1 && W[j] == 0.0; j--) D._N -= 1;
    } else if (W[kk - 1] == BigIntTopLimb) {
      int32_t j = kk - 1;
      while (j - 1 >= 1 && W[j - 1] == BigIntTopLimb) j--;
      D._N = base + j + 1;
      const double minusOne = -1.0;
      WriteDiskInt(&minusOne, D, 1, D._N - 1);
    } else {
      FatalError("ERROR in DivDiskInt, leading coefficient is bad");
    }
    TrimDiskInt(D);
  }

  const int32_t aStart = A._FileStart, dStart = D._FileStart;
  Progress("Division : 0% ");
  for (int32_t pass = 0;; pass++) {
    Percentage(100.0 - 100.0 * D._N / nD);
    if (D._N < 1) break;
    k = std::min(k, D._N);
    ReadDiskInt(D, Q._Digits, k, D._N - k);
    Q._N = k;
    Q._Offset = D._N + D._Offset - k;
    // The products read A and D from their limb nD - D._N up (the views);
    // what they read must be what the steps made: D's view is e's limbs
    // from there up, read below with the rest of e and Q in memory above;
    // A's view is compared with what the subtraction, which streams all of
    // A, reads of it (A's limbs on disk are tied to the steps' residue by
    // the quotient's limbs at the end).
    const int32_t view = nD - D._N;
    const bool correctD = D._N > nD / 2;
    uint64_t qLimbs = 0, q = 0, dView = 0;
    if (prove) {
      qLimbs = ResidueOfLimbs(Q._Digits, k, kLimbBase);
      q = ResidueAtWeight(qLimbs, Q._Offset);
      const int32_t restN = D._N - k, split = correctD ? std::min(view, restN) : restN;
      const uint64_t low = ResidueOfDiskIntLimbs(D, 0, split, runs);
      const uint64_t high = ResidueOfDiskIntLimbs(D, split, restN - split, runs);
      const uint64_t rest = ResidueAtWeight(AddResidue(low, MulResidue(high, ResidueOfBigIntScale(split))), D._Offset);
      held = held && AddResidue(q, rest) == e;
      if (correctD)
        dView = view >= restN ? ResidueOfLimbs(Q._Digits + (view - restN), D._N - view, kLimbBase)
                              : AddResidue(high, MulResidue(qLimbs, ResidueOfBigIntScale(restN - view)));
    }

    // The lowest limbs of A are out of reach of this correction. The
    // subtraction keeps T's limbs from A's lowest weight up: the product
    // takes their residue apart as it writes them.
    uint64_t t = 0, read = 0, seen = 0;
    const int32_t aOffset = A._Offset, dOffset = D._Offset;
    MoveDiskIntStart(A, aStart + view);
    MulBigByDiskInt(dw, Q, A, T, false, nullptr, nullptr, aOffset, prove ? &t : nullptr, prove ? &read : nullptr);
    MoveDiskIntStart(A, aStart);
    // Each subtraction streams through W, which the product between them overwrites.
    const DiskWorkArea area = WorkBufferArea(dw, (2 * dw.FFT->N) / 3);
    if (prove) a = DifferenceResidue(A, a, T, ResidueAtWeight(t, T._Offset), runs);
    SubstractDiskInt(A, T, A, area, prove ? &seen : nullptr, view);
    held = held && read == seen;
    if (!correctD) {
      // q e lies below the precision still needed.
      D._N -= k;
      e = SubResidue(e, q);
    } else {
      MoveDiskIntStart(D, dStart + view);
      MulBigByDiskInt(dw, Q, D, T, /*reuseFirst=*/true, nullptr, nullptr, dOffset, prove ? &t : nullptr,
                      prove ? &read : nullptr);
      MoveDiskIntStart(D, dStart);
      held = held && read == dView;
      D._N -= k;
      if (prove) e = DifferenceResidue(D, SubResidue(e, q), T, ResidueAtWeight(t, T._Offset), runs);
      SubstractDiskInt(D, T, D, area);
    }
    held = held && ResidueOfLimbs(Q._Digits, k, kLimbBase) == qLimbs;
    if (proof != nullptr && proof->StepFault != nullptr) proof->StepFault(pass, A, D);
  }
  Progress("\b\b\b\b  Done\n");
  if (proof != nullptr) {
    proof->Held = held;
    proof->Quotient = a;
  }
}

int32_t InvSqrtCheckLimbsOnDisk(DiskWorkspace& dw, int32_t K, DiskInt& y, DiskInt& t) {
  if (!ChecksBuiltIn) return 0;
  const int32_t tAlloc = t._Alloc;
  t._Alloc = std::min(tAlloc, y._N + 1) - 1;  // a limb free for the carries
  SquareDiskInt(dw, y, t, 1, ResidueOptions{});
  t._Alloc = tAlloc;
  // K y^2 is not written: its limbs are formed in one pass over y^2 from the
  // bottom up, in integers (a limb times K, at most 10005, plus the carry
  // stays far below 2^63), and only where they break either pattern of 1
  // is kept: all 0 below a top limb 1, or all 999999999999.
  const int64_t units = -int64_t(t._Offset);
  const int32_t n = t._N;
  constexpr int64_t base = 1000000000000;
  int32_t lastNonZero = -1, lastNonTop = -1;  // below the top limb n - 1
  int64_t carry = 0, topDigit = 0;
  const int32_t h = HeldLimbs(dw);
  double* W = dw.WorkBuffer;
  for (int32_t at = 0; at < n; at += h) {
    const int32_t count = std::min(h, n - at);
    ReadDiskInt(t, W, count, at);
    for (int32_t i = 0; i < count; i++) {
      const int64_t v = int64_t(W[i]) * K + carry;
      carry = v >= 0 ? v / base : -((base - 1 - v) / base);
      const int64_t digit = v - carry * base;
      if (at + i == n - 1) {
        topDigit = digit;
      } else {
        if (digit != 0) lastNonZero = at + i;
        if (digit != base - 1) lastNonTop = at + i;
      }
    }
  }
  // The limbs of K y^2 and its top one.
  int32_t limbs = n, top = n - 1;
  int64_t topLimb = topDigit;
  if (carry != 0) {
    if (topDigit != 0) lastNonZero = n - 1;
    if (topDigit != base - 1) lastNonTop = n - 1;
    limbs = n + 1;
    top = n;
    topLimb = carry;
  }
  if (units == top && topLimb == 1) return lastNonZero + 1;
  if (units == limbs) return topLimb != base - 1 ? top + 1 : lastNonTop + 1;
  return limbs;
}
