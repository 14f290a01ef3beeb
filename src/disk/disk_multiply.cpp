#include "disk/disk_multiply.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "bignum/bigint_multiply.h"
#include "bignum/residue_check.h"
#include "bignum/carry_pass.h"
#include "disk/disk_file.h"
#include "disk/disk_residue.h"
#include "fft/fft.h"
#include "fft/fft_convolution.h"
#include "modular/ntt_multiply.h"
#include "runtime/check_build.h"
#include "runtime/runtime.h"

namespace {

// Largest factor one transform of the workspace's length takes.
int32_t HeldLimbs(const DiskWorkspace& dw) { return dw.FFT->N / 3; }

bool SameRecord(const DiskInt& a, const DiskInt& b) {
  if (&a == &b) return true;
  for (int i = 0; i < 20; i++) {
    if (a._Name[i] != b._Name[i]) return false;
    if (a._Name[i] == 0) break;
  }
  return a._FileStart == b._FileStart;
}

// Adds w[0..n) limb by limb into positions p.. of R, through the workspace's
// block; no carry: the caller normalises later.
void AddIntoDiskInt(DiskWorkspace& dw, const double* w, DiskInt& R, int32_t n, int32_t p) {
  double* const block = dw.Block.get();
  for (int32_t done = 0; done < n; done += DiskBlockLimbs) {
    int32_t cnt = std::min(DiskBlockLimbs, n - done);
    ReadDiskInt(R, block, cnt, p + done);
    for (int32_t i = 0; i < cnt; i++) block[i] += w[done + i];
    WriteDiskInt(block, R, cnt, p + done);
  }
}

// Brings v into [0, 10^12) with one correction and returns the carry.
inline double FoldOnce(double& v) {
  if (v < 0) {
    v += BigIntBase;
    return -1;
  }
  if (v >= BigIntBase) {
    v -= BigIntBase;
    return 1;
  }
  return 0;
}

// A product by a disk factor that failed its check and is made again.
void WarnMadeAgain(int32_t m, int32_t n) {
  std::printf("\nWARNING, the product of %ld by %ld limbs in MulBigByDiskInt failed its residue check: made again\n",
              long(m), long(n));
  std::fflush(stdout);
}

}  // namespace

void SpecialMulByDiskInt(DiskWorkspace& dw, int32_t m, int32_t b, DiskInt& X, DiskInt& R, int32_t c, int overwrite,
                         int square, const double* held, uint64_t* expected, PieceResidues* kept,
                         uint64_t* written, int32_t aboveFrom, uint64_t* above, uint64_t* streamed) {
  FFTWorkspace& w = *dw.FFT;
  double* W = dw.WorkBuffer;
  double* A = w.BufferA;
  double* B = w.BufferB;
  const int32_t h = b / 3;
  const int32_t n = X._N;
  // The product is written over R while X is still read: in place, X must fit R.
  if (SameRecord(X, R) && n > R._Alloc) FatalError("Problem in SpecialMulByDiskInt\n");
  const int32_t P = c > 0 ? c : std::min(n + m, R._Alloc);
  std::fill(W, W + 2 * h, 0.0);
  // Not a residue: what a streamed X gives when nothing of it was read here
  // to tie (its pieces' residues all came from kept ones).
  constexpr uint64_t kUnread = ResiduePrime;
  if (streamed != nullptr) *streamed = kUnread;
  if (P <= 0 || n <= 0) return;

  int32_t s = P;  // limbs still to produce, counted down from the top
  int32_t d = n;  // top of the part of X not yet consumed
  const bool residues = held != nullptr && expected != nullptr && !square;
  const uint64_t heldResidue = residues ? ResidueOfLimbs(held, m, 1000000000000u) : 0;
  if (residues) *expected = 0;
  if (written != nullptr) *written = 0;
  if (above != nullptr) *above = 0;
  // The pieces read go from X's top down until the product's lowest kept
  // limb is passed: X's limbs below the lowest one read take no part, and
  // are read apart (before R, which may be X, is written) so that the
  // residue handed over is that of all of X as this pass saw it.
  const int32_t unread = std::max(0, n - int32_t((int64_t(P) + h - 1) / h) * h);
  const size_t keptPieces = kept != nullptr && kept->P == h ? kept->Residues.size() : 0;
  const bool reads = streamed != nullptr && residues && int64_t(keptPieces) * h < int64_t(n) - unread;
  if (reads) *streamed = ResidueOfDiskIntLimbs(X, 0, unread);
  // Limbs of R written at `at` onwards: the residue of all, and of those from aboveFrom up.
  auto account = [&](const double* limbs, int32_t count, int32_t at) {
    if (written == nullptr) return;
    const int32_t split = above == nullptr ? 0 : std::clamp(aboveFrom - at, 0, count);
    const uint64_t high = split < count ? MulResidue(ResidueOfLimbs(limbs + split, count - split, 1000000000000u),
                                                     ResidueOfBigIntScale(at + split))
                                        : 0;
    const uint64_t low =
        split > 0 ? MulResidue(ResidueOfLimbs(limbs, split, 1000000000000u), ResidueOfBigIntScale(at)) : 0;
    *written = AddResidue(*written, AddResidue(high, low));
    if (above != nullptr) *above = AddResidue(*above, high);
  };
  if (kept != nullptr && kept->P != h) {
    kept->P = h;
    kept->Residues.clear();
  }
  size_t piece = 0;  // pieces of X from its top down
  for (;;) {
    const int32_t lo = std::max(d - h, 0);
    const int32_t cnt = d - lo;
    if (square && d == n) {
      // The top piece of a square is the held factor itself.
      SpectrumProduct(A, A, B, b);
    } else {
      ReadDiskInt(X, W, cnt, lo);
      if (dw.ReadFault != nullptr) dw.ReadFault(X, W, cnt);
      if (square)
        for (int32_t i = 0; i < cnt; i++) W[i] *= 2.0;
      if (residues) {
        // What this piece deposits, at the limb of R where its product starts.
        const int32_t start = s - (m + cnt);
        uint64_t own;
        if (kept == nullptr || piece == kept->Residues.size()) {
          own = ResidueOfLimbs(W, cnt, 1000000000000u);
          if (kept != nullptr) kept->Residues.push_back(own);
        } else {
          own = kept->Residues[piece];
        }
        if (reads) *streamed = AddResidue(*streamed, MulResidue(own, ResidueOfBigIntScale(lo)));
        const uint64_t deposit = WindowedProductResidue(held, m, heldResidue, W, cnt, own, std::max(-start, 0));
        *expected = AddResidue(*expected, MulResidue(deposit, ResidueOfBigIntScale(start)));
      }
      ForwardPieces(w, W, cnt, B, b);
      SpectrumProduct(A, B, B, b);
    }
    const int32_t end = m + cnt;
    const int32_t rem = s - end;
    // Pieces below the limbs still to produce are never formed.
    const PieceWindow window{rem < 0 ? -3 * rem : 0, 3 * end - 1};
    const int32_t lower = window.Lower;

    // W[cnt .. end) holds the overlap carried down from the previous piece.
    std::fill(W, W + cnt, 0.0);
    const double saved = W[end];
    W[end] = 0;
    InverseFFT(w, B, b, W, window);
    W[end - 1] += BigIntBase * W[end];
    W[end] = saved;

    const bool last = (s - cnt <= 0) || (lo == 0);
    if (c == 0) {
      // One carry pass over the limbs this piece finishes (the threads share
      // a long one); its limbs end in [0, 10^12), as a running carry leaves them.
      const int32_t from = last ? lower / 3 : m;
      const double carry = from < end ? carry_pass::NormaliseLimbs(W + from, end - from, BigIntBase, 1e-12) : 0.0;
      if (carry != 0) {
        if (d == n) {
          W[end - 1] += carry * BigIntBase;
        } else {
          // The limb above belongs to the range the previous piece wrote.
          double limb;
          ReadDiskInt(R, &limb, 1, s);
          limb += carry;
          WriteDiskInt(&limb, R, 1, s);
          account(&carry, 1, s);
        }
      }
    }

    double* out;
    int32_t count, at;
    if (last && rem < 0) {
      out = W - rem;
      count = s;
      at = 0;
    } else if (last) {
      out = W;
      count = end;
      at = rem;
    } else {
      // Only the limbs that no later piece can reach are final.
      out = W + m;
      count = cnt;
      at = s - cnt;
    }
    // A test's fault, once per checked product: in its first pass, the one
    // that starts R afresh.
    if (residues && overwrite && piece == 0 && dw.ProductFault != nullptr) dw.ProductFault(out, count);
    if (overwrite)
      WriteDiskInt(out, R, count, at);
    else
      AddIntoDiskInt(dw, out, R, count, at);
    account(out, count, at);

    if (!last) {
      const int32_t next = std::min(h, lo);
      for (int32_t i = m - 1; i >= 0; i--) W[next + i] = W[i];
    }
    s -= cnt;
    d -= cnt;
    piece++;
    if (s < 1 || d <= 0) break;
  }
  // A loop that stopped elsewhere than foreseen leaves limbs unaccounted for.
  if (reads && d != unread) *streamed = kUnread;
}

void MulBigByDiskInt(DiskWorkspace& dw, BigInt& F, DiskInt& X, DiskInt& R, bool reuseFirst, PieceResidues* pieces,
                     uint64_t* residue, int32_t aboveWeight, uint64_t* above, uint64_t* streamed,
                     std::optional<uint64_t> known) {
  FFTWorkspace& w = *dw.FFT;
  const int32_t m = F._N;
  const int32_t n = X._N;
  const int32_t L = w.N;
  if (m > n) {
    // The disk factor is the short one: it fits the work buffer, and the
    // in-memory product takes over.
    int32_t need = std::min(m + n, R._Alloc) + 1;
    double* area = dw.WorkBuffer;
    if (need > dw.WorkBufferSize + 1 || n > dw.WorkBufferSize) {
      // A product one limb longer than the work buffer: rare, kept apart.
      if (dw.SpareSize < std::max(need, n)) {
        std::free(dw.Blocks[1]);
        dw.SpareSize = std::max(need, n) + 16;
        AllocDoubles(dw.SpareSize, &dw.Blocks[1], &dw.Spare);
      }
      area = dw.Spare;
    }
    // Read again once when the limbs do not give the residue X was known by.
    for (int attempt = 0;; attempt++) {
      ReadDiskInt(X, area, n, 0);
      if (dw.ReadFault != nullptr) dw.ReadFault(X, area, n);
      if (streamed == nullptr && !known) break;
      const uint64_t seen = ResidueOfLimbs(area, n, 1000000000000u);
      if (streamed != nullptr) *streamed = seen;
      if (!known || seen == *known || !ChecksBuiltIn) break;
      if (attempt == 1)
        FatalError("ERROR, the product of %ld by %ld limbs in MulBigByDiskInt failed its residue check twice",
                   long(m), long(n));
      WarnMadeAgain(m, n);
    }
    BigInt x;
    x._N = n;
    x._Alloc = X._Alloc;
    x._Offset = X._Offset;
    x._Digits = area;
    BigInt r;
    r._N = 0;
    r._Alloc = R._Alloc;
    r._Offset = 0;
    r._Digits = area;
    MulBigInt(w, F, x, r);
    // The in-memory product checked itself: the residue of its limbs is the one written.
    if (residue != nullptr) *residue = ResidueOfLimbs(area, r._N, 1000000000000u);
    if (above != nullptr) {
      const int32_t from = std::clamp(aboveWeight - r._Offset, 0, r._N);
      *above = MulResidue(ResidueOfLimbs(area + from, r._N - from, 1000000000000u), ResidueOfBigIntScale(from));
    }
    R._N = r._N;
    R._Alloc = r._Alloc;
    R._Offset = r._Offset;
    WriteDiskInt(area, R, r._N, 0);
    return;
  }
  // Checked by the residue of the windowed sum its pieces deposit
  // (bignum/residue_check.h); one that fails is made again with the next
  // transform length when X is still there, and a second failure is fatal.
  const int32_t b = Upper2Power(3 * int64_t(m), L);
  const int32_t alloc = R._Alloc;
  const bool again = !SameRecord(X, R);
  for (int attempt = 0;; attempt++) {
    const int32_t length = attempt == 0 || 2 * int64_t(b) > L ? b : 2 * b;
    if (!(attempt == 0 && reuseFirst && w.CacheLength == length && w.CacheDigits == F._Digits))
      ForwardPieces(w, F._Digits, m, w.BufferA, length);
    w.CacheLength = length;
    w.CacheDigits = F._Digits;
    uint64_t expected = 0, written = 0, high = 0;
    R._Alloc = alloc;
    const int32_t limbs = std::min(m + n, alloc);
    const int32_t offset = X._Offset + F._Offset + m + n - limbs;
    uint64_t read = 0;
    SpecialMulByDiskInt(dw, m, length, X, R, 0, 1, 0, F._Digits, &expected, pieces, &written, aboveWeight - offset,
                        above != nullptr ? &high : nullptr, streamed != nullptr || known ? &read : nullptr);
    R._N = limbs;
    R._Offset = offset;
    // X read otherwise than it was known by is a fault of this product too
    // (a read that took every piece's residue from kept ones is tied to
    // the product that formed them).
    const bool tied = !known || read == ResiduePrime || read == *known;
    if ((written == expected && tied) || !ChecksBuiltIn) {
      if (residue != nullptr) *residue = written;
      if (above != nullptr) *above = high;
      if (streamed != nullptr) *streamed = read;
      break;
    }
    if (!again || attempt == 1)
      FatalError("ERROR, the product of %ld by %ld limbs in MulBigByDiskInt failed its residue check%s", long(m),
                 long(n), attempt == 1 ? " twice" : "");
    WarnMadeAgain(m, n);
  }
  TrimDiskInt(R);
}

namespace {

// The passes of MulDiskIntByFFT, with pieces of X of at most k limbs held in
// turn. expected, when set, receives the residue of what they deposit (with
// R's limb 0 as unit): the held pieces then wait in the FFT workspace's
// multiplication scratch (N/3 limbs, unused by disk products), as the
// windowed residue of each pass needs their limbs.
// known, when set (with expected), holds the residues the factors must be
// read with: *tied then says whether every read gave them (X's limbs as
// its held pieces read them, with those below the lowest piece read apart;
// Y's as each pass streamed it).
void DiskProductPasses(DiskWorkspace& dw, DiskInt& X, DiskInt& Y, DiskInt& R, int overwrite, int32_t k,
                       uint64_t* expected, const KnownFactors* known = nullptr, bool* tied = nullptr) {
  FFTWorkspace& w = *dw.FFT;
  const int32_t L = w.N;
  const int32_t ny = Y._N, nx = X._N;
  const int32_t xOffset = X._Offset, yOffset = Y._Offset;
  double* const held = expected != nullptr ? w.MulScratch : dw.WorkBuffer;
  if (held == nullptr || (expected != nullptr && k > L / 3)) FatalError("Problem in MulDiskIntByFFT\n");
  if (expected != nullptr) *expected = 0;
  int32_t f = std::min(nx + ny, R._Alloc);
  // Later partial products are added: what the first one does not reach
  // must start at zero.
  if (overwrite && f - k - ny > 0) ZeroDiskInt(R, f - k - ny);
  // The held factor is transformed into buffer A behind the cache's back.
  w.CacheDigits = nullptr;
  // Y's pieces are the same in every pass of one transform length: their
  // residues are formed once.
  PieceResidues pieces;
  const bool tieX = ChecksBuiltIn && expected != nullptr && known != nullptr && known->X.has_value();
  const bool tieY = ChecksBuiltIn && expected != nullptr && known != nullptr && known->Y.has_value();
  bool match = true;
  uint64_t xSeen = 0;
  int32_t xLowest = nx;  // X's lowest limb held
  for (int32_t g = nx; g > 0 && f > 0; g -= k, f -= k) {
    const int32_t lo = std::max(g - k, 0);
    const int32_t cnt = g - lo;
    const int32_t b = Upper2Power(3 * int64_t(cnt), L);
    ReadDiskInt(X, held, cnt, lo);
    if (dw.ReadFault != nullptr) dw.ReadFault(X, held, cnt);
    if (tieX) {
      xSeen = AddResidue(xSeen, MulResidue(ResidueOfLimbs(held, cnt, 1000000000000u), ResidueOfBigIntScale(lo)));
      xLowest = lo;
    }
    ForwardPieces(w, held, cnt, w.BufferA, b);
    uint64_t pass = 0, ySeen = 0;
    SpecialMulByDiskInt(dw, cnt, b, Y, R, f, (overwrite && g == nx) ? 1 : 0, 0, expected != nullptr ? held : nullptr,
                        expected != nullptr ? &pass : nullptr, &pieces, nullptr, 0, nullptr, tieY ? &ySeen : nullptr);
    if (expected != nullptr) *expected = AddResidue(*expected, pass);
    if (tieY && ySeen != ResiduePrime && ySeen != *known->Y) match = false;
  }
  if (tieX && AddResidue(xSeen, ResidueOfDiskIntLimbs(X, 0, xLowest)) != *known->X) match = false;
  if (tied != nullptr) *tied = match;
  R._N = std::min(nx + ny, R._Alloc);
  R._Offset = xOffset + yOffset + nx + ny - R._N;
}

}  // namespace

void MulDiskIntByFFT(DiskWorkspace& dw, DiskInt& X, DiskInt& Y, DiskInt& R, int overwrite) {
  DiskProductPasses(dw, X, Y, R, overwrite, HeldLimbs(dw), nullptr);
}

bool ProductGoesByNTT(const DiskWorkspace& dw, int64_t limbs) {
  return dw.NTTReady && limbs > (7 * int64_t(dw.FFT->N)) / 3;
}

void SquareDiskInt(DiskWorkspace& dw, DiskInt& X, DiskInt& R, int overwrite, ResidueOptions options,
                   uint64_t* written) {
  FFTWorkspace& w = *dw.FFT;
  const int32_t L = w.N;
  const int32_t k = HeldLimbs(dw);
  DiskInt view = X;
  const int32_t nx = X._N;
  const int32_t xOffset = X._Offset;
  int32_t e = std::min(2 * nx, R._Alloc);
  if (ProductGoesByNTT(dw, e)) {
    MulDiskIntByNTT(dw, X, X, R, 0, 0, options);
    return;
  }
  dw.Cached.LastProductByNTT = false;
  // One length for every pass, so that each pass's top piece is its held factor.
  const int32_t b = nx > k ? L : Upper2Power(3 * int64_t(nx), L);
  if (overwrite && e - k - nx > 0) ZeroDiskInt(R, e - k - nx);
  w.CacheDigits = nullptr;
  for (int32_t l = nx; l > 0 && e > 0; l -= k, e -= 2 * k) {
    const int32_t lo = std::max(l - k, 0);
    ReadDiskInt(X, dw.WorkBuffer, l - lo, lo);
    ForwardPieces(w, dw.WorkBuffer, l - lo, w.BufferA, b);
    SpecialMulByDiskInt(dw, l - lo, b, view, R, e, (overwrite && l == nx) ? 1 : 0, 1);
    view._N -= k;
  }
  R._N = std::min(2 * nx, R._Alloc);
  R._Offset = 2 * xOffset + 2 * nx - R._N;
  if (written != nullptr && dw.ProductFault != nullptr) {
    // A test's fault in a square its caller checks: its lowest limbs, before the carry.
    const int32_t n = std::min(R._N, 8);
    double limbs[8];
    ReadDiskInt(R, limbs, n, 0);
    dw.ProductFault(limbs, n);
    WriteDiskInt(limbs, R, n, 0);
  }
  UpdateDiskInt(R, WorkBufferArea(dw, dw.WorkBufferSize), written);
}

void MulDiskInt(DiskWorkspace& dw, DiskInt& X, DiskInt& Y, DiskInt& R, ResidueOptions options, const char* checked,
                uint64_t* written, const KnownFactors& known) {
  if (ProductGoesByNTT(dw, std::min(X._N + Y._N, R._Alloc))) {
    MulDiskIntByNTT(dw, X, Y, R, 0, 0, options, checked, known);
    if (written != nullptr) *written = ResidueOfDiskIntLimbs(R, 0, R._N, WorkBufferArea(dw, dw.WorkBufferSize));
    return;
  }
  dw.Cached.LastProductByNTT = false;
  if (checked == nullptr) {
    MulDiskIntByFFT(dw, X, Y, R, 1);
    // The work buffer is free once the passes are done.
    UpdateDiskInt(R, WorkBufferArea(dw, dw.WorkBufferSize), written);
    return;
  }
  // The residue of the limbs, taken as the carry pass writes them, against
  // what the passes deposit; a failure is made again once with held pieces
  // of half the length (transforms of half the length), a second is fatal.
  const int32_t alloc = R._Alloc;
  for (int attempt = 0;; attempt++) {
    uint64_t expected = 0, got = 0;
    bool tied = true;
    R._Alloc = alloc;
    DiskProductPasses(dw, X, Y, R, 1, attempt == 0 ? HeldLimbs(dw) : std::max(HeldLimbs(dw) / 2, 1), &expected,
                      &known, &tied);
    UpdateDiskInt(R, WorkBufferArea(dw, dw.WorkBufferSize), &got);
    if (written != nullptr) *written = got;
    if (got == expected && tied) return;
    if (attempt == 1)
      FatalError("ERROR, %s (the product of %ld by %ld limbs in MulDiskInt) failed its residue check twice", checked,
                 long(X._N), long(Y._N));
    std::printf("\nWARNING, %s (the product of %ld by %ld limbs in MulDiskInt) failed its residue check: made again\n",
                checked, long(X._N), long(Y._N));
    std::fflush(stdout);
  }
}

void ShiftAndAdd(DiskWorkspace& dw, DiskInt& x, int32_t a, DiskInt& y, int32_t s) {
  double* W = dw.WorkBuffer;
  const int32_t k = HeldLimbs(dw);
  const int32_t NN = x._N + a;
  // The shifted number would run past its capacity: the files hold no room.
  if (NN > x._Alloc) FatalError("Pb in ShiftAndAdd, NN=%ld, SizeAlloc=%ld\n", long(NN), long(x._Alloc));

  // Shift from the top down so that no limb is overwritten before it moves.
  if (a > 0) {
    for (int32_t top = x._N; top > 0;) {
      const int32_t cnt = std::min(k, top);
      ReadDiskInt(x, W, cnt, top - cnt);
      WriteDiskInt(W, x, cnt, top - cnt + a);
      top -= cnt;
    }
  } else if (a < 0) {
    for (int32_t p = 0; p < x._N; p += k) {
      const int32_t cnt = std::min(k, x._N - p);
      ReadDiskInt(x, W, cnt, p);
      WriteDiskInt(W, x, cnt, p + a);
    }
  }

  // Positions below a hold no limb of x; positions above y's top (when y is
  // shorter than the shift) hold no limb of y: both count as zero, so that no
  // stale limb survives between them.
  const double sign = double(s);
  const int32_t span = std::max(y._N, a);
  double carry = 0;
  for (int32_t p = 0; p < span; p += k) {
    const int32_t cnt = std::min(k, span - p);
    const int32_t yCount = std::clamp(y._N - p, 0, cnt);
    if (yCount > 0) ReadDiskInt(y, W, yCount, p);
    std::fill(W + yCount, W + cnt, 0.0);
    const int32_t xFrom = std::max(a, p);
    double* xs = W + k;
    const int32_t xCount = p + cnt - xFrom;
    if (xCount > 0) ReadDiskInt(x, xs, xCount, xFrom);
    for (int32_t i = 0; i < cnt; i++) {
      double v = sign * W[i] + carry;
      if (p + i >= xFrom) v += xs[p + i - xFrom];
      carry = FoldOnce(v);
      W[i] = v;
    }
    WriteDiskInt(W, x, cnt, p);
  }
  double leftover = 0;
  if (carry != 0) {
    // The carry runs on through a few limbs of the shifted x above y's top.
    const int32_t from = span;
    const int32_t to = std::min(from + 10, NN);
    if (to > from) {
      const int32_t cnt = to - from;
      ReadDiskInt(x, W, cnt, from);
      for (int32_t i = 0; i < cnt && carry != 0; i++) {
        double v = W[i] + carry;
        carry = FoldOnce(v);
        W[i] = v;
      }
      if (carry != 0) {
        W[cnt - 1] += carry * BigIntBase;
        leftover = carry;
      }
      WriteDiskInt(W, x, cnt, from);
    } else if (span > 0) {
      // No limb above: the carry stays in the top limb for UpdateDiskInt.
      double limb;
      ReadDiskInt(x, &limb, 1, span - 1);
      limb += carry * BigIntBase;
      WriteDiskInt(&limb, x, 1, span - 1);
      leftover = carry;
    }
  }
  x._N = NN;
  x._Offset = -NN;
  TrimDiskInt(x);
  if (leftover != 0) UpdateDiskInt(x);
}
