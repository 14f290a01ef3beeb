#include "modular/residues.h"

#include <cmath>
#include <cstring>

#include "bignum/residue_check.h"
#include "runtime/parallel.h"
#include "runtime/runtime.h"
#include "disk/disk_file.h"
#include "modular/crt.h"
#include "modular/modular_arithmetic.h"
#include "modular/residue_pairs.h"

void RegroupDigits(const NTTWorkspace& w, const double* src, int32_t a, int32_t start, int32_t end, double* dst, int32_t b, int32_t pos) {
  const double* pow10 = w.CRTP.Pow10;
  const double* invPow10 = w.CRTP.InvPow10;
  // floor(c / 10^i) as floor(c * 10^-i) is exact for words below 10^14: the
  // quotient's fraction is a multiple of 10^-i, far from the rounding error.
  double c = start == 0 ? src[0] : FloorNonNegative(src[0] * invPow10[start]);
  int32_t e = a;  // digit position where the current source word ends
  for (;;) {
    if (end < e) {
      int32_t keep = end - start;
      c -= FloorNonNegative(c * invPow10[keep]) * pow10[keep];
      e = end;
    }
    int32_t n = e - start;
    int32_t room = b - pos;
    // Words wider than the destination's spill over as many words as needed.
    while (n > room) {
      double h = FloorNonNegative(c * invPow10[room]);
      dst[0] += (c - h * pow10[room]) * pow10[pos];
      dst++;
      c = h;
      n -= room;
      pos = 0;
      room = b;
    }
    dst[0] += c * pow10[pos];
    pos += n;
    if (pos == b) {
      pos = 0;
      dst++;
    }
    if (e == end) return;
    src++;
    c = src[0];
    start = e;
    e += a;
  }
}

namespace {
// Elements per block of the residue conversion at most (even: elements go in pairs).
constexpr int32_t ElementsPerBlock = 1024;
// Coefficients per block of the batch CRT at most.
constexpr int32_t CoefficientsPerBlock = 256;
// Modular steps (or digit products, for the CRT) a block should hold: the
// work of one element grows with the primes and the digits, so a block of a
// product of many primes holds fewer of them. A chunk of such a product has
// few elements (its buffer holds every prime's residues), and long blocks
// would leave most threads without one.
constexpr int64_t StepsPerBlock = int64_t(1) << 15;

// Items per block when each costs `cost` steps: even, at least `least` (a
// bound of the caller's, even too) and, unless that bound says more, at most `most`.
int64_t BlockForCost(int64_t cost, int64_t least, int64_t most) {
  int64_t b = cost > 0 ? StepsPerBlock / cost : most;
  b += b & 1;
  return b < least ? least : b > most ? most : b;
}
}  // namespace

void ResiduesOfChunks(const NTTWorkspace& w, const double* chunks, int32_t count, double* out, int64_t stride) {
  const SpecialPrimeTable& SpecialPrimes = w.Tables->SpecialPrimes;
  for (int32_t i = 0; i < w.NCRT; i++) {
    const double p = SpecialPrimes.p[i], k = SpecialPrimes.k[i], invK = SpecialPrimes.invK[i];
    const double lo = w.CRTP.Split1e14[2 * i], hi = w.CRTP.Split1e14[2 * i + 1];
    // Horner's rule in base 10^14; every chunk is below 10^14 < p.
    double r = chunks[count - 1];
    for (int32_t j = count - 2; j >= 0; j--) r = SubtractIfAtLeast(MulModSplit(lo, hi, r, p, k, invK) + chunks[j], p);
    out[i * stride] = r;
  }
}

void ResiduesOfElements(NTTWorkspace& w, const double* limbs, int32_t g, int32_t n, double* out) {
  const SpecialPrimeTable& SpecialPrimes = w.Tables->SpecialPrimes;
  const int32_t cnt = (g + 13) / 14;
  // Two elements at a time when their chunks fit the scratch side by side:
  // their Horner steps run on the two lanes of a packed pair.
  const bool paired = 2 * cnt <= 3 * w.NCRT;
  // Blocks of elements; element j starts at digit j*g of the limbs.
  const int64_t block = BlockForCost(int64_t(w.NCRT) * cnt, 2, ElementsPerBlock);
  NTTLaneBlocks(w, true, n, block, [&](int64_t jFirst, int64_t jLast, int32_t lane) {
    double* first = CRTLaneScratch(w, lane);
    double* second = first + cnt;
    const double* src = limbs + jFirst * g / 12;
    int32_t d = int32_t(jFirst * g % 12);  // digit offset of the element inside the current limb
    auto chunksOf = [&](double* chunks) {
      for (int32_t i = 0; i < cnt; i++) chunks[i] = 0;
      RegroupDigits(w, src, 12, d, d + g, chunks, 14, 0);
      d += g;
      while (d > 11) {
        d -= 12;
        src++;
      }
    };
    int64_t j = jFirst;
    if (paired) {
      for (; j + 1 < jLast; j += 2) {
        chunksOf(first);
        chunksOf(second);
        for (int32_t i = 0; i < w.NCRT; i++) {
          const V2 p = Splat(SpecialPrimes.p[i]), k = Splat(SpecialPrimes.k[i]), invK = Splat(SpecialPrimes.invK[i]);
          const V2 lo = Splat(w.CRTP.Split1e14[2 * i]), hi = Splat(w.CRTP.Split1e14[2 * i + 1]);
          V2 r = {first[cnt - 1], second[cnt - 1]};
          for (int32_t c = cnt - 2; c >= 0; c--)
            r = SubtractIfAtLeastV(MulModSplitV(lo, hi, r, p, k, invK) + V2{first[c], second[c]}, p);
          out[int64_t(i) * n + j] = r[0];
          out[int64_t(i) * n + j + 1] = r[1];
        }
      }
    }
    for (; j < jLast; j++) {
      chunksOf(first);
      ResiduesOfChunks(w, first, cnt, out + j, n);
    }
  });
}

namespace {
// Elements per chunk from a buffer of bufSize doubles that must also hold
// `extra` limbs besides the limbs and residues of the chunk: a multiple of 12,
// so that a chunk is a whole number of limbs.
int64_t ElementsPerChunk(int32_t NCRT, int64_t bufSize, int32_t extra, int32_t g) {
  double e = std::floor(double(bufSize - extra) * 0.99 / (NCRT + g * (1.0 / 12)));
  if (e < 0) e = 0;
  return int64_t(e) / 12 * 12;
}
}  // namespace

int64_t ResidueChunkElements(const NTTWorkspace& w, int64_t bufSize, int32_t g) {
  const int64_t e = ElementsPerChunk(w.NCRT, bufSize, g, g);
  return e > 0 && bufSize >= g + e / 12 * g + w.NCRT * e ? e : 0;
}

int64_t ResidueBufferSize(const NTTWorkspace& w, int32_t g, int32_t groups) {
  // ElementsPerChunk keeps 1% of what is past the 2g extra limbs (the larger
  // extra, of CRTDiskModulos) for the rounding of its count; 12 more places
  // cover the rounding down of the size itself.
  const double perGroup = 12.0 * w.NCRT + g;
  return 2 * int64_t(g) + int64_t(std::ceil(groups * perGroup / 0.99)) + 12;
}

namespace {
// Limbs pos .. pos+L-1 of X (fewer at its end) into buf, negated when asked
// (the borrow runs on across chunks), the top element completed by zeros:
// the residues' count of the elements read.
int32_t ReadResidueChunk(const DiskInt& X, int32_t g, int64_t L, bool negate, int64_t& pos, double& borrow, double* buf,
                         void (*readFault)(const DiskInt&, double*, int32_t)) {
  int64_t n = X._N - pos < L ? X._N - pos : L;
  ReadDiskInt(X, buf, int32_t(n), int32_t(pos));
  if (readFault != nullptr) readFault(X, buf, int32_t(n));
  if (negate) {
    // -X, for X with a negative top limb over limbs in [0, 10^12): the
    // subtraction from zero runs bottom-up, its borrow across chunks.
    for (int64_t i = 0; i < n; i++) {
      double d = -buf[i] - borrow;
      if (pos + i == X._N - 1) {
        buf[i] = d;
      } else {
        borrow = d < 0 ? 1 : 0;
        buf[i] = d < 0 ? d + 1e12 : d;
      }
    }
  }
  pos += n;
  if (n % g != 0) {  // only the last chunk: the top element is completed by zeros
    int64_t full = (n / g + 1) * g;
    for (int64_t i = n; i < full; i++) buf[i] = 0;
    n = full;
  }
  return int32_t(n / g * 12);
}
}  // namespace

void ComputeDiskModulos(NTTWorkspace& w, const DiskInt& X, int32_t g, double* out, ResidueFile* files, double* buf, int64_t bufSize,
                        bool negate, const LimbChunkSink* seen, void (*readFault)(const DiskInt&, double*, int32_t)) {
  // With threads to spare, the buffer is taken as two halves, each with the
  // limbs and the residues of one chunk: while the threads form one chunk's
  // residues, the files of the chunk before are written and the limbs of the
  // chunk after read (the file layer is used by one thread at a time). The
  // residues do not depend on the chunks' length.
  const int64_t half = bufSize / 2;
  const int64_t halfE = ElementsPerChunk(w.NCRT, half, g, g);
  const bool overlap = ThreadCount() > 1 && halfE > 0 && half >= g + halfE / 12 * g + w.NCRT * halfE && X._N > halfE / 12 * g;
  const int64_t size = overlap ? half : bufSize;
  const int64_t e = ElementsPerChunk(w.NCRT, size, g, g);
  const int64_t L = e / 12 * g;  // limbs per chunk
  // The limbs take L + g places (g for the zero fill of the last chunk).
  if (e == 0 || size < g + L + w.NCRT * e) FatalError("PROBLEM, BUFFER is too small in ComputeDiskModulos\n");
  // Chunk k's limbs and, after them, its residues: in half k % 2.
  auto limbsOf = [&](int32_t k) { return buf + (overlap ? (k % 2) * half : 0); };
  auto residuesOf = [&](int32_t k) { return limbsOf(k) + L + g; };
  int64_t pos = 0, written = 0;
  double borrow = 0;
  // Prime 0 goes to out, the others to their files.
  auto store = [&](int32_t k, int32_t m) {
    const double* r = residuesOf(k);
    if (out != nullptr) {
      std::memcpy(out, r, sizeof(double) * m);
      out += m;
    }
    for (int32_t i = out != nullptr ? 1 : 0; i < w.NCRT; i++) WriteFileLimbs(files[i].Name, r + int64_t(i) * m, written, m);
    written += m;
  };
  int32_t m = pos < X._N ? ReadResidueChunk(X, g, L, negate, pos, borrow, limbsOf(0), readFault) : 0;
  int32_t before = 0;  // residues of chunk k - 1 not yet stored
  int32_t k = 0;
  for (; m > 0; k++) {
    int32_t next = 0;
    auto readNext = [&] {
      if (pos < X._N) next = ReadResidueChunk(X, g, L, negate, pos, borrow, limbsOf(k + 1), readFault);
    };
    // Whoever sees the limbs reads them beside the conversion, which only
    // reads them too; it may use files, so it runs on the task that does.
    const int64_t n = int64_t(m) / 12 * g;
    if (overlap) {
      ParallelInvoke(
          [&] {
            if (before > 0) store(k - 1, before);
            readNext();
            if (seen != nullptr) (*seen)(limbsOf(k), n);
          },
          [&] { ResiduesOfElements(w, limbsOf(k), g, m, residuesOf(k)); });
      before = m;
    } else {
      if (seen != nullptr)
        ParallelInvoke([&] { (*seen)(limbsOf(k), n); }, [&] { ResiduesOfElements(w, limbsOf(k), g, m, residuesOf(k)); });
      else
        ResiduesOfElements(w, limbsOf(k), g, m, residuesOf(k));
      store(k, m);
      readNext();
    }
    m = next;
  }
  if (before > 0) store(k - 1, before);
  for (int32_t i = out != nullptr ? 1 : 0; i < w.NCRT; i++) files[i].Count = double(written);
}

void BatchCRT(NTTWorkspace& w, double* res, int32_t g, int32_t n, double* out, int32_t outLimbs) {
  const SpecialPrimeTable& SpecialPrimes = w.Tables->SpecialPrimes;
  // The coefficients whose first limb lies at or above outLimbs are not needed.
  int32_t needed = 0;
  for (int64_t limb = 0, d = 0; needed < n && limb < outLimbs; needed++) {
    d += g;
    limb += d / 12;
    d %= 12;
  }
  // Weighting y_i = x_i * c_i mod p_i, prime by prime over the whole batch.
  NTTLaneBlocks(w, true, int64_t(w.NCRT) * needed, 4 * int64_t(ElementsPerBlock), [&](int64_t first, int64_t last, int32_t) {
    for (int64_t t = first; t < last;) {
      const int32_t i = int32_t(t / needed);
      const int64_t j0 = t - int64_t(i) * needed;
      const int64_t j1 = j0 + (last - t) < needed ? j0 + (last - t) : needed;
      const double p = SpecialPrimes.p[i], k = SpecialPrimes.k[i], invK = SpecialPrimes.invK[i];
      double pair[2];
      PreSplitWith(w.CRTP.Weights[i], k, invK, pair);
      double* r = res + int64_t(i) * n;
      for (int64_t j = j0; j < j1; j++) r[j] = MulModSplit(pair[0], pair[1], r[j], p, k, invK);
      t += j1 - j0;
    }
  });
  const int32_t digits = 7 * w.CRTP.M._N;
  // Coefficients first .. last-1 added into out, each at digit j*g.
  auto coefficients = [&](int64_t first, int64_t last, int32_t lane) {
    double* y = CRTLaneScratch(w, lane);
    TinyInt& x = CRTLaneResult(w, lane);
    int64_t limb = first * g / 12;
    int32_t d = int32_t(first * g % 12);
    for (int64_t j = first; j < last; j++) {
      for (int32_t i = 0; i < w.NCRT; i++) y[i] = res[int64_t(i) * n + j];
      CRT(w, y, x);
      // Digits of the result above its _N are zero: CRT clears them first.
      RegroupDigits(w, x._Digits, 7, 0, digits, out + limb, 12, d);
      d += g;
      while (d > 11) {
        d -= 12;
        limb++;
      }
    }
  };
  // A coefficient adds into some digits/12 + 2 limbs from its first one. In
  // blocks at least that much longer, the limbs of a block and those of the
  // next but one never meet: the even blocks run at once, then the odd ones.
  // The sums are of integers below 2^53, exact in any order.
  const int64_t block = BlockForCost(int64_t(w.NCRT) * w.CRTP.M._N, 2 * ((digits + 48) / g + 1), CoefficientsPerBlock);
  const int64_t blocks = (needed + block - 1) / block;
  if (blocks <= 2 || ThreadCount() == 1 || w.Lanes < ThreadCount()) {
    coefficients(0, needed, 0);  // in order: so come the warnings of one thread
    return;
  }
  for (int64_t parity = 0; parity < 2; parity++)
    NTTLaneBlocks(w, true, (blocks + 1 - parity) / 2, 1, [&](int64_t first, int64_t last, int32_t lane) {
      for (int64_t b = first; b < last; b++) {
        const int64_t j0 = (2 * b + parity) * block;
        coefficients(j0, j0 + block < needed ? j0 + block : needed, lane);
      }
    });
}

void CRTDiskModulos(NTTWorkspace& w, const ResidueFile* files, const double* lastRes, int32_t g, DiskInt& C, int32_t total,
                    int32_t skip, double* buf, int64_t bufSize, bool negate, uint64_t* formed) {
  const int64_t excess = total > C._Alloc ? int64_t(total) - C._Alloc : 0;
  // Position, relative to C's limb 0, where coefficient skip starts; the
  // product's top limb lands on C's limb min(total, C._Alloc) - 1.
  const int64_t s0 = -excess + int64_t(skip / 12) * g;
  const int64_t top = total - excess;
  const int64_t N = int64_t(files[0].Count);
  // With threads to spare, the buffer is taken as two halves: while one
  // chunk's CRT runs, the limbs of the one before are carried and written and
  // the residues of the one after are read (the file layer is used by one
  // thread at a time). A chunk's sums then start from zero and what the
  // previous chunk carried over is added afterwards: sums of integers below
  // 2^53, exact in any order, so the limbs do not depend on the chunks.
  const int64_t half = bufSize / 2;
  const int64_t halfE = ElementsPerChunk(w.NCRT, half, 2 * g, g);
  const bool overlap = ThreadCount() > 1 && halfE > 0 && half >= halfE / 12 * g + 2 * g + w.NCRT * halfE && N > halfE;
  const int64_t size = overlap ? half : bufSize;
  const int64_t e = ElementsPerChunk(w.NCRT, size, 2 * g, g);
  const int64_t limbArea = e / 12 * g + 2 * g;
  if (e == 0 || size < limbArea + w.NCRT * e) FatalError("PROBLEM, BUFFER is too small in CRTDiskModulos");
  // Chunk k: coefficients c .. c+ne-1 into limbs wpos .. wpos+nw-1, in the
  // limbs O and residues R of half k % 2.
  struct Chunk {
    int64_t c, ne, wpos, nw;
    double *O, *R;
  };
  auto chunkAfter = [&](const Chunk& before, int32_t k) {
    Chunk x{before.c + before.ne, 0, before.wpos + before.nw, 0, buf + (k % 2) * half, nullptr};
    x.R = x.O + limbArea;
    if (x.c < N && x.wpos < top) {
      x.ne = N - x.c < e ? N - x.c : e;
      x.nw = x.ne / 12 * g < top - x.wpos ? x.ne / 12 * g : top - x.wpos;
    }
    return x;
  };
  auto read = [&](const Chunk& x) {
    for (int32_t i = 0; i + 1 < w.NCRT; i++) ReadFileLimbs(files[i].Name, x.R + i * x.ne, x.c, x.ne);
    std::memcpy(x.R + (w.NCRT - 1) * x.ne, lastRes + x.c, sizeof(double) * x.ne);
  };
  // O[0 .. 2g) holds what the previous chunk's coefficients carried over
  // (zeros, when that is added afterwards).
  auto crt = [&](const Chunk& x) {
    for (int64_t i = 2 * g; i < 2 * g + x.nw; i++) x.O[i] = 0;
    BatchCRT(w, x.R, g, int32_t(x.ne), x.O, int32_t(x.nw));
  };
  // A negated result subtracts the product from zero limb by limb; the
  // coefficients never formed (below skip) are taken as non-zero.
  double borrow = skip > 0 ? 1 : 0;
  auto carryAndWrite = [&](const Chunk& x) {
    double* O = x.O;
    const int64_t nw = x.nw;
    // Each limb sums the pieces of at most three coefficients plus a carry.
    double carry = 0;
    for (int64_t i = 0; i < nw; i++) {
      double t = carry + O[i];
      carry = FloorNonNegative(t * 1e-12);
      double v = t - carry * 1e12;
      if (v < 0) {
        v += 1e12;
        carry -= 1;
      } else if (v >= 1e12) {
        v -= 1e12;
        carry += 1;
      }
      O[i] = v;
    }
    O[nw] += carry;
    if (negate) {
      for (int64_t i = 0; i < nw; i++) {
        double d = -O[i] - borrow;
        if (x.wpos + i == top - 1) {  // the top limb carries the sign
          O[i] = d;
        } else {
          borrow = d < 0 ? 1 : 0;
          O[i] = d < 0 ? d + 1e12 : d;
        }
      }
    }
    // Carried and signed as they go out, dropped ones too (this runs as one
    // task beside the CRT's team).
    if (formed != nullptr)
      *formed = AddResidue(*formed, MulResidue(ResidueOfLimbsOnThisThread(O, nw, 1000000000000u),
                                               ResidueOfBigIntScale(int32_t(x.wpos))));
    WriteDiskIntClipped(O, C, int32_t(nw), int32_t(x.wpos));
  };
  Chunk x = chunkAfter(Chunk{0, 0, s0, 0, buf, nullptr}, 0);
  for (int64_t i = 0; i < 2 * g; i++) x.O[i] = 0;
  if (!overlap) {
    while (x.ne > 0) {
      read(x);
      crt(x);
      carryAndWrite(x);
      std::memmove(x.O, x.O + x.nw, sizeof(double) * 2 * g);
      x = chunkAfter(x, 0);  // one half only: the buffer's start
    }
  } else if (x.ne > 0) {
    read(x);
    Chunk previous{};
    for (int32_t k = 0; x.ne > 0; k++) {
      const Chunk next = chunkAfter(x, k + 1);
      ParallelInvoke(
          [&] {
            if (k > 0) carryAndWrite(previous);
            if (next.ne > 0) read(next);
          },
          [&] { crt(x); });
      if (k > 0)
        for (int64_t i = 0; i < 2 * g; i++) x.O[i] += previous.O[previous.nw + i];
      previous = x;
      x = next;
      for (int64_t i = 0; i < 2 * g; i++) x.O[i] = 0;
    }
    carryAndWrite(previous);
  }
  C._N = total < C._Alloc ? total : C._Alloc;
}
