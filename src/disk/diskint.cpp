#include "disk/diskint.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bignum/carry_pass.h"
#include "bignum/residue_check.h"
#include "disk/disk_file.h"
#include "runtime/parallel.h"
#include "runtime/runtime.h"

namespace {

constexpr double Base = BigIntBase;
constexpr double InvBase = 1e-12;
constexpr double Top = BigIntTopLimb;

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
// Part of [at, at + len) that lies below n, as a count from at.
int32_t Overlap(int32_t n, int32_t at, int32_t len) {
  int32_t k = n - at;
  return k < 0 ? 0 : (k > len ? len : k);
}

bool SameFiles(const DiskInt& a, const DiskInt& b) {
  return a._FileStart == b._FileStart && std::strcmp(a._Name, b._Name) == 0;
}

// The work area of the two- and three-operand operations: the lent area cut
// in equal parts when it is large enough, otherwise the caller's local
// blocks. The last part has one limb of room above the block for a carry.
struct Parts {
  double* part[3];
  int32_t len;
};

Parts ChooseParts(DiskWorkArea area, int count, int32_t threshold, double* local[3]) {
  Parts p{};
  if (area.Data != nullptr && area.Size > threshold) {
    int32_t size = area.Size / count;
    for (int j = 0; j < count; j++) p.part[j] = area.Data + int64_t(j) * size;
    p.len = size - 1;
  } else {
    for (int j = 0; j < count; j++) p.part[j] = local[j];
    p.len = DiskBlockLimbs;
  }
  return p;
}

// Limbs per piece when the threads share a quotient: a block of more than
// two pieces is cut into pieces of this many limbs (its length decides, not
// the thread count).
constexpr int32_t DividePieceLimbs = 1 << 14;

bool SharedQuotient(int32_t len) { return len > 2 * DividePieceLimbs && ThreadCount() > 1; }

// The carry pass of a block whose limbs hold integers below 2^53 in
// magnitude, from the carry into its lowest limb; returns the carry out. The
// limbs come out in [0, 10^12), which fixes them by the value alone: the
// running carry's limbs, also where the threads share a long block.
double CarryBlock(double* limbs, int32_t len, double carry) {
  limbs[0] += carry;
  return carry_pass::NormaliseLimbs(limbs, len, Base, InvBase);
}

}  // namespace

void InitDiskInt(DiskInt& x, const char* name, int32_t n) {
  std::snprintf(x._Name, sizeof x._Name, "%s", name);
  x._Alloc = n + 1;
  x._N = 0;
  x._Offset = 0;
  x._FileStart = 0;
}

void MoveDiskIntStart(DiskInt& x, int32_t p) {
  int32_t d = p - x._FileStart;
  x._FileStart = p;
  x._N -= d;
  x._Offset += d;
}

void TrimDiskInt(DiskInt& x) {
  if (x._N <= 1) return;
  double block[DiskBlockLimbs];
  // Zero top limbs, scanned block by block from the top.
  int32_t n = x._N;
  double top = 0;
  while (n > 0) {
    int32_t len = Min(DiskBlockLimbs, n), at = n - len;
    ReadDiskInt(x, block, len, at);
    int32_t j = len - 1;
    while (j >= 0 && block[j] == 0.0) j--;
    if (j >= 0) {
      n = at + j + 1;
      top = block[j];
      break;
    }
    n = at;
  }
  if (n == 0) {
    x._N = 1;
    return;
  }
  x._N = n;
  if (top != -1.0) return;
  // -1, 999999999999, ..., 999999999999 on top is a single -1 at the
  // lowest place of the run.
  int32_t low = n - 1, below = n - 1;
  while (below > 0) {
    int32_t len = Min(DiskBlockLimbs, below), at = below - len;
    ReadDiskInt(x, block, len, at);
    int32_t j = len - 1;
    while (j >= 0 && block[j] == Top) j--;
    low = at + j + 1;
    if (j >= 0) break;
    below = at;
  }
  if (low != n - 1) {
    const double minusOne = -1.0;
    WriteDiskInt(&minusOne, x, 1, low);
  }
  x._N = low + 1;
}

void UpdateDiskInt(DiskInt& x, DiskWorkArea area, uint64_t* residue) {
  double local[DiskBlockLimbs + 1];
  const bool lent = area.Data != nullptr && area.Size > 1;
  double* block = lent ? area.Data : local;
  const int32_t b = lent ? area.Size - 1 : DiskBlockLimbs;
  const int32_t n = x._N;
  double carry = 0, top = 0;
  if (residue != nullptr) *residue = 0;
  for (int32_t at = 0; at < n; at += b) {
    int32_t len = Min(b, n - at);
    ReadDiskInt(x, block, len, at);
    carry = CarryBlock(block, len, carry);
    int32_t out = len;
    if (at + len == n && carry != 0) {
      if (carry == -1 && block[len - 1] == Top) {
        block[len - 1] = -1.0;
      } else {
        if (x._Alloc < n + 1) FatalError("ERROR in UpdateDiskInt, allocation of a is too small\n");
        block[len] = carry;  // goes out with the last block
        out = len + 1;
        x._N = n + 1;
      }
    }
    WriteDiskInt(block, x, out, at);
    if (residue != nullptr)
      *residue = AddResidue(*residue, MulResidue(ResidueOfLimbs(block, out, 1000000000000u), ResidueOfBigIntScale(at)));
    top = block[out - 1];
  }
  if (n > 0 && top <= 0) TrimDiskInt(x);
}

void CopyDiskInt(const DiskInt& a, DiskInt& r) {
  const DiskInt src = a;
  r._N = src._N;
  r._Offset = src._Offset;
  if (SameFiles(src, r)) return;
  double block[DiskBlockLimbs];
  for (int32_t at = 0; at < src._N; at += DiskBlockLimbs) {
    int32_t len = Min(DiskBlockLimbs, src._N - at);
    ReadDiskInt(src, block, len, at);
    WriteDiskInt(block, r, len, at);
  }
}

void BigIntToDiskInt(const BigInt& b, DiskInt& r) {
  r._N = b._N;
  r._Offset = b._Offset;
  WriteDiskInt(b._Digits, r, b._N, 0);
}

void AddDiskInt(const DiskInt& a0, const DiskInt& b0, DiskInt& r, DiskWorkArea area) {
  if (a0._N == 0 || b0._N == 0) {
    const DiskInt& other = a0._N == 0 ? b0 : a0;
    if (&other != &r) CopyDiskInt(other, r);
    return;
  }
  // The operands are copied first: r may be either of them.
  DiskInt a = a0, b = b0;
  if (a._N + a._Offset < b._N + b._Offset) {
    DiskInt t = a;
    a = b;
    b = t;
  }
  // Aligned at the higher offset: the limbs below it are dropped. a has the
  // higher top, so na >= nb, and na >= 1.
  const int32_t offset = a._Offset > b._Offset ? a._Offset : b._Offset;
  const int32_t da = offset - a._Offset, db = offset - b._Offset;
  const int32_t na = a._N - da;
  const int32_t nb = b._N - db > 0 ? b._N - db : 0;

  double localA[DiskBlockLimbs], localB[DiskBlockLimbs], localR[DiskBlockLimbs + 1];
  double* local[3] = {localA, localB, localR};
  Parts p = ChooseParts(area, 3, 24000, local);
  double *A = p.part[0], *B = p.part[1], *R = p.part[2];

  double carry = 0;
  for (int32_t at = 0; at < na; at += p.len) {
    int32_t len = Min(p.len, na - at);
    int32_t lb = Overlap(nb, at, len);
    ReadDiskInt(a, A, len, da + at);
    ReadDiskInt(b, B, lb, db + at);
    // The limb sums, then one carry pass (as AddBigInt).
    int32_t j = 0;
    for (; j < lb; j++) R[j] = A[j] + B[j];
    for (; j < len; j++) R[j] = A[j];
    carry = CarryBlock(R, len, carry);
    int32_t out = len;
    if (at + len == na && carry != 0) {
      if (r._Alloc < na + 1) {
        std::printf("Allocation problem in AddBigInt\n");
        std::fflush(stdout);
      }
      R[len] = carry;
      out = len + 1;
    }
    WriteDiskInt(R, r, out, at);
  }
  r._Offset = offset;
  r._N = carry != 0 ? na + 1 : na;
  TrimDiskInt(r);
}

void SubstractDiskInt(const DiskInt& a0, const DiskInt& b0, DiskInt& r, DiskWorkArea area, uint64_t* aSeen,
                      int32_t seenFrom) {
  DiskInt a = a0, b = b0;
  const int32_t offset = a._Offset > b._Offset ? a._Offset : b._Offset;
  const int32_t da = offset - a._Offset, db = offset - b._Offset;
  // An operand lying wholly below the other's lowest limb contributes
  // nothing: a subtrahend below the minuend leaves the minuend.
  const int32_t na = a._N - da > 0 ? a._N - da : 0;
  const int32_t nb = b._N - db > 0 ? b._N - db : 0;
  const int32_t n = na > nb ? na : nb;

  double localA[DiskBlockLimbs], localB[DiskBlockLimbs], localR[DiskBlockLimbs + 1];
  double* local[3] = {localA, localB, localR};
  Parts p = ChooseParts(area, 3, 24000, local);
  double *A = p.part[0], *B = p.part[1], *R = p.part[2];

  // a's limbs from seenFrom up as they are read: those below b's lowest
  // limb, which the difference leaves out, are read apart (top block
  // first) before r, which may be a, is written.
  uint64_t seen = 0;
  for (int32_t top = aSeen != nullptr ? Min(da, a._N) : 0; top > seenFrom;) {
    const int32_t len = Min(p.len, top - seenFrom);
    top -= len;
    ReadDiskInt(a, A, len, top);
    seen = ResidueOfLimbs(A, len, 1000000000000u, seen);
  }

  double carry = 0;
  for (int32_t at = 0; at < n; at += p.len) {
    int32_t len = Min(p.len, n - at);
    int32_t la = Overlap(na, at, len), lb = Overlap(nb, at, len);
    ReadDiskInt(a, A, la, da + at);
    ReadDiskInt(b, B, lb, db + at);
    const int32_t skip = seenFrom - (da + at) > 0 ? seenFrom - (da + at) : 0;
    if (aSeen != nullptr && skip < la)
      seen = AddResidue(seen, MulResidue(ResidueOfLimbs(A + skip, la - skip, 1000000000000u),
                                         ResidueOfBigIntScale(da + at + skip - seenFrom)));
    // The limb differences, then one carry pass: a borrow into the top -1 of
    // a negative minuend may carry -2.
    const int32_t common = Min(la, lb);
    int32_t j = 0;
    for (; j < common; j++) R[j] = A[j] - B[j];
    for (; j < la; j++) R[j] = A[j];
    for (; j < lb; j++) R[j] = -B[j];  // the longer of the two reaches len
    carry = CarryBlock(R, len, carry);
    int32_t out = len;
    if (at + len == n && carry != 0) {
      if (r._Alloc < n + 1) {
        std::printf("Allocation problem in SubstractDiskInt\n");
        std::fflush(stdout);
      }
      R[len] = carry;  // a negative difference ends in a top limb -1
      out = len + 1;
    }
    WriteDiskInt(R, r, out, at);
  }
  r._Offset = offset;
  if (n > 0) {
    r._N = carry != 0 ? n + 1 : n;
    TrimDiskInt(r);
  }
  if (aSeen != nullptr) *aSeen = seen;
}

void ShortMulDiskInt(const DiskInt& a0, int32_t m, DiskInt& r, DiskWorkArea area) {
  const DiskInt a = a0;
  double localIn[DiskBlockLimbs], localOut[DiskBlockLimbs + 1];
  double* local[3] = {localIn, localOut, nullptr};
  Parts p = ChooseParts(area, 2, 8000, local);
  double *In = p.part[0], *Out = p.part[1];
  const double f = m;
  double carry = 0;
  for (int32_t at = 0; at < a._N; at += p.len) {
    int32_t len = Min(p.len, a._N - at);
    ReadDiskInt(a, In, len, at);
    // m times a limb plus a carry of at most m stays below 2^53.
    for (int32_t j = 0; j < len; j++) Out[j] = f * In[j];
    carry = CarryBlock(Out, len, carry);
    int32_t out = len;
    if (at + len == a._N && carry != 0) {
      Out[len] = carry;
      out = len + 1;
    }
    WriteDiskInt(Out, r, out, at);
  }
  r._N = carry != 0 ? a._N + 1 : a._N;
  r._Offset = a._Offset;
  TrimDiskInt(r);
}

void ShortDivDiskInt(const DiskInt& a0, int32_t m, DiskInt& r, DiskWorkArea area) {
  const DiskInt a = a0;
  double localIn[DiskBlockLimbs], localOut[DiskBlockLimbs + 1];
  double* local[3] = {localIn, localOut, nullptr};
  Parts p = ChooseParts(area, 2, 8000, local);
  double *In = p.part[0], *Out = p.part[1];
  const double f = m, inv = 1.0 / f;
  // Limbs [first, last) from the top down from the remainder rem of the
  // limbs above, which becomes the remainder down to first; the quotient
  // limbs go to Out when given. Returns v = rem 10^12 + limb of the last limb.
  auto divide = [In, f, inv](int32_t first, int32_t last, double& rem, double* Out) {
    double v = 0;
    for (int32_t j = last - 1; j >= first; j--) {
      v = rem * Base + In[j];
      double q = std::floor(v * inv);
      double rest = v - f * q;
      // The rounded product may miss the quotient by one: keeping the
      // remainder in [0, m) keeps every quotient limb in [0, 10^12).
      if (rest < 0) {
        q -= 1;
        rest += f;
      } else if (rest >= f) {
        q += 1;
        rest -= f;
      }
      if (Out != nullptr) Out[j] = q;
      rem = rest;
    }
    return v;
  };
  double rem = 0;
  r._N = a._N;
  for (int32_t top = a._N; top > 0;) {
    int32_t len = Min(p.len, top), at = top - len;
    ReadDiskInt(a, In, len, at);
    double v = 0;
    if (!SharedQuotient(len)) {
      v = divide(0, len, rem, Out);
    } else {
      // The remainders are what ties the pieces: each piece's own remainder
      // at once, then from the top the remainder entering each piece, as
      // rem 10^(12 len) + its own, mod m; then the pieces' quotients at once.
      const int32_t pieces = (len + DividePieceLimbs - 1) / DividePieceLimbs;
      std::vector<double> own(pieces), entering(pieces);
      ParallelBlocks(0, len, DividePieceLimbs, [&](int64_t first, int64_t last) {
        double mine = 0;
        divide(int32_t(first), int32_t(last), mine, nullptr);
        own[first / DividePieceLimbs] = mine;
      });
      const double baseMod = std::fmod(Base, f);
      auto shift = [&](int32_t limbs) {  // 10^(12 limbs) mod m; products below m^2 are exact
        double power = 1, square = baseMod;
        for (int32_t e = limbs; e > 0; e >>= 1) {
          if (e & 1) power = std::fmod(power * square, f);
          square = std::fmod(square * square, f);
        }
        return power;
      };
      const double fullShift = shift(DividePieceLimbs);
      for (int32_t k = pieces - 1; k >= 0; k--) {
        const int32_t limbs = Min(len, (k + 1) * DividePieceLimbs) - k * DividePieceLimbs;
        entering[k] = rem;
        rem = std::fmod(rem * (limbs == DividePieceLimbs ? fullShift : shift(limbs)) + own[k], f);
      }
      ParallelBlocks(0, len, DividePieceLimbs, [&](int64_t first, int64_t last) {
        double from = entering[first / DividePieceLimbs];
        const double lowest = divide(int32_t(first), int32_t(last), from, Out);
        if (first == 0) v = lowest;
      });
    }
    // The lowest limb is rounded as the in-memory division rounds it,
    // floor(v / m + 0.1), so that both kinds of number give one quotient.
    if (at == 0) Out[0] = std::floor(v * inv + 0.1);
    WriteDiskInt(Out, r, len, at);
    top = at;
  }
  TrimDiskInt(r);
}
