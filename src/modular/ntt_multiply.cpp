#include "modular/ntt_multiply.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "disk/disk_file.h"
#include "fft/fft.h"
#include "modular/crt.h"
#include "modular/modular_arithmetic.h"
#include "modular/ntt.h"
#include "modular/ntt_product_check.h"
#include "runtime/check_build.h"
#include "modular/residue_pairs.h"
#include "modular/residues.h"
#include "runtime/runtime.h"

namespace {
// Elements per block of the point-wise products (even: they go in pairs).
constexpr int64_t PointwiseBlock = 1 << 14;

// out[j] = x[j] * y[j] modulo m for j in [first, last) (even bounds); out may be y.
void PointwiseProducts(const ModulusRecord& m, const double* x, const double* y, double* out, int64_t first, int64_t last) {
  const V2 p = Splat(m.p), k = Splat(m.k), invK = Splat(m.invK);
  for (int64_t j = first; j < last; j += 2) Store2(out + j, MulModV(Load2(x + j), Load2(y + j), p, k, invK));
}

void NameResidueFiles(ResidueFile* files, int32_t count, char letter) {
  for (int32_t i = 0; i < count; i++) {
    std::snprintf(files[i].Name, sizeof files[i].Name, "%c%03ld", letter, long(i));
    files[i].Count = 0;
  }
}

// A negative number has a negative top limb over non-negative ones.
bool IsNegative(const DiskInt& x) {
  if (x._N < 1) return false;
  double top;
  ReadDiskInt(x, &top, 1, x._N - 1);
  return top < 0;
}

void RemoveResidueFiles(char letter, int32_t count) {
  char name[24];
  for (int32_t i = 0; i < count; i++) {
    std::snprintf(name, sizeof name, "%c%03ld", letter, long(i));
    RemoveDiskFile(name);  // a file never created is passed over
  }
}
}  // namespace

void DiscardKeptResidues(DiskWorkspace& dw) {
  RemoveResidueFiles('A', dw.Cached.NCRT);
  if (dw.Cached.Prefixes >= 0) RemoveDiskFile(PrefixFileName);
  dw.Cached.NCRT = 0;
  dw.Cached.Prefixes = -1;
}

int64_t NTTProductCapacity(const DiskWorkspace& dw, int32_t na, int32_t nb) {
  int32_t nntt, g;
  ChooseCRTShape(*dw.NTT->Tables, na + nb, nntt, g);
  return int64_t(nntt / 12) * g;
}

void MulDiskIntByNTT(DiskWorkspace& dw, DiskInt& A, DiskInt& B, DiskInt& C, int deleteA, int deleteB,
                     ResidueOptions options, const char* checked, const KnownFactors& known) {
  FFTWorkspace& w = *dw.FFT;
  NTTWorkspace& nw = *dw.NTT;
  const NTTTables& tables = *nw.Tables;
  ResidueCache& cache = dw.Cached;
  // Everything read from the factors' records before C (which may be one of them) is written.
  const int32_t na = A._N, nb = B._N;
  const int32_t offsetA = A._Offset, offsetB = B._Offset;
  const bool square = &A == &B;
  const int32_t total = na + nb;
  const int32_t excess = total > C._Alloc ? total - C._Alloc : 0;

  int32_t nntt = 0, g = 0;
  int32_t primes = ChooseBestCRT(tables, na, nb, nntt, g);
  // Kept residues of this factor serve whenever their primes, length and
  // digits can hold this product too, even if a fresh choice would differ
  // (the caller may have deleted the factor's own files already).
  const bool reuse = options.Reuse && cache.NCRT > 0 && w.CacheNTTFactor == &A &&
                     int64_t(w.CacheLength / 12) * cache.Digits >= total;
  if (reuse) {
    primes = cache.NCRT;
    nntt = w.CacheLength;
    g = cache.Digits;
  }
  const int32_t NCRT = primes;
  InitCRTP(nw, NCRT);
  if (nntt > tables.NNTTMax) FatalError("Problem, NNTT=%ld is too big in MulDiskIntByNTT\n", long(nntt));
  // Coefficients below skip are never formed. Coefficient j starts at digit
  // j g and sums up to 12 na / g products of two elements: it reaches g
  // digits and a few more above the start of coefficient j + 1. The first
  // formed one starts at least one element and two limbs below the lowest
  // kept limb, so that what is dropped is less than one unit of that limb.
  const int32_t reach = (g + 11) / 12 + 2;
  const int32_t skip = excess > reach ? 12 * ((excess - reach) / g) : 0;
  const bool check = checked != nullptr && !square;
  NTTProductCheck productCheck(dw, g, skip);

  // The conversions to and from residues need room for at least a few
  // groups of elements of every prime; on a short transform with many primes
  // of many digits the work buffers X and Y are too small for that, and the
  // scratch is taken apart for the product.
  const int64_t needed = ResidueBufferSize(nw, g, 4);
  void* scratchBlock = nullptr;
  double* scratch = nullptr;
  int64_t scratchSize = tables.NNTTMax;
  if (needed > tables.NNTTMax) {
    AllocDoubles(needed, &scratchBlock, &scratch);
    scratchSize = needed;
  }

  ResidueFile* filesA = new ResidueFile[NCRT];
  ResidueFile* filesB = new ResidueFile[NCRT];
  NameResidueFiles(filesA, NCRT, 'A');
  NameResidueFiles(filesB, NCRT, 'B');
  double* X = w.BufferA;
  double* Y = w.BufferB;
  // Both work buffers are overwritten: no FFT spectrum survives in them.
  w.CacheDigits = nullptr;

  // The residues are those of |A| and |B|; the sign goes to the result. A
  // reused factor's sign was kept with its residues (its files may be gone).
  const bool negativeA = reuse ? cache.Negative != 0 : IsNegative(A);
  const bool negativeB = square ? negativeA : IsNegative(B);
  int64_t countA;
  if (reuse) {
    countA = int64_t(cache.Count);
    for (int32_t i = 0; i < NCRT; i++) filesA[i].Count = cache.Count;
    if (check) productCheck.KeptFirstFactor(cache.Residue, cache.Prefixes);
    if (deleteA) DeleteDiskInt(A);
  } else {
    DiscardKeptResidues(dw);  // kept for another factor or another shape
    const LimbChunkSink sinkA = productCheck.FirstFactor(skip > 0 || options.Keep, options.Keep);
    ComputeDiskModulos(nw, A, g, X, filesA, scratch ? scratch : Y, scratchSize, negativeA, check ? &sinkA : nullptr,
                       dw.ReadFault);
    if (check) productCheck.FinishFirstFactor();
    if (deleteA) DeleteDiskInt(A);
    filesA[0].Count = 0;  // prime 0 is in X
    countA = 12 * int64_t((na + g - 1) / g);  // what the conversion wrote
    if (options.Keep) {
      cache.Count = double(countA);
      cache.NCRT = NCRT;
      cache.Digits = g;
      cache.Negative = negativeA;
      cache.Residue = productCheck.FirstResidue();
      cache.Prefixes = check && productCheck.PrefixesWritten() ? productCheck.FirstElements() : -1;
      WriteFileLimbs(filesA[0].Name, X, 0, countA);
    }
  }
  w.CacheLength = nntt;
  w.CacheNTTFactor = &A;

  int64_t countB = countA;
  // The second factor is converted through the disk work buffer while X and
  // Y hold the first factor's residues modulo prime 0 and its own. When that
  // buffer is too short for one group of elements (many primes of many
  // digits on a small FFT), its prime 0 goes to B000 too and Y is the scratch.
  const bool throughY = !square && ResidueChunkElements(nw, dw.WorkBufferSize, g) == 0;
  const LimbChunkSink sinkB = check ? productCheck.SecondFactor() : LimbChunkSink{};
  if (throughY) {
    ComputeDiskModulos(nw, B, g, nullptr, filesB, scratch ? scratch : Y, scratchSize, negativeB, check ? &sinkB : nullptr,
                       dw.ReadFault);
  } else if (!square) {
    ComputeDiskModulos(nw, B, g, Y, filesB, dw.WorkBuffer, dw.WorkBufferSize, negativeB, check ? &sinkB : nullptr,
                       dw.ReadFault);
  }
  if (!square) {
    if (check) productCheck.FinishSecondFactor();
    if (deleteB) DeleteDiskInt(B);
    countB = 12 * int64_t((nb + g - 1) / g);
  }
  // The prefixes of A serve this product only, unless A's residues are kept.
  if (check && productCheck.PrefixesWritten() && !options.Keep && !reuse) RemoveDiskFile(PrefixFileName);

  // Coefficients from nntt up to countA + countB start above the product's
  // top limb: they are cleared rather than taken from beyond the transform.
  const int64_t coefficients = countA + countB;
  // Prime i's residues of A into X and of B into Y, each cleared up to the
  // transform length; Y's coefficients of prime i out to their file.
  auto readA = [&](int32_t i) {
    if (filesA[i].Count > 0) {
      ReadFileLimbs(filesA[i].Name, X, 0, countA);
      if (!options.Keep) RemoveDiskFile(filesA[i].Name);
    }
    for (int64_t j = countA; j < nntt; j++) X[j] = 0;
  };
  auto readB = [&](int32_t i) {
    if (square) return;
    if (i > 0 || throughY) ReadFileLimbs(filesB[i].Name, Y, 0, countB);
    for (int64_t j = countB; j < nntt; j++) Y[j] = 0;
  };
  auto writeProduct = [&](int32_t i) {
    for (int64_t j = nntt; j < coefficients; j++) Y[j] = 0;
    if (check && dw.CoefficientFault != nullptr) dw.CoefficientFault(Y, coefficients, tables.SpecialPrimes.p[i]);
    if (i < NCRT - 1) WriteFileLimbs(filesB[i].Name, Y + skip, 0, coefficients - skip);
  };
  // X is free once the point-wise product has read it, and Y once its
  // coefficients are written: the next prime's transfers run beside the
  // transforms of this one (on one thread: the file layer is used by one at
  // a time). Each transform selects its own prime.
  readA(0);
  readB(0);
  ForwardNTT(nw, X, nntt, 0);
  for (int32_t i = 0; i < NCRT; i++) {
    if (!square) ForwardNTT(nw, Y, nntt, i);
    // The last transform left prime i selected.
    const double* factor = square ? X : Y;
    NTTLaneBlocks(nw, nntt >= PointwiseBlock, nntt, PointwiseBlock, [&](int64_t first, int64_t last, int32_t) {
      PointwiseProducts(nw.CurrentModulus, X, factor, Y, first, last);
    });
    if (i + 1 == NCRT) {
      InverseNTT(nw, Y, nntt, i);
      writeProduct(i);
      break;
    }
    ParallelInvoke([&] { readA(i + 1); }, [&] { InverseNTT(nw, Y, nntt, i); });
    ParallelInvoke(
        [&] {
          writeProduct(i);
          readB(i + 1);
        },
        [&] { ForwardNTT(nw, X, nntt, i + 1); });
  }
  for (int32_t i = 0; i < NCRT; i++) filesB[i].Count = double(coefficients - skip);
  if (!options.Keep) {
    if (reuse && cache.Prefixes >= 0) RemoveDiskFile(PrefixFileName);
    cache.NCRT = 0;
    cache.Prefixes = -1;
  }

  // The last prime's coefficients stay in Y; X is free for the limbs.
  const bool negate = negativeA != negativeB && !square;
  uint64_t formed = 0;
  CRTDiskModulos(nw, filesB, Y + skip, g, C, total, skip, scratch ? scratch : X, scratchSize, negate,
                 check ? &formed : nullptr);
  RemoveResidueFiles('B', NCRT);
  if (check) {
    const int64_t s0 = -int64_t(excess) + int64_t(skip / 12) * g;
    // The factors as the conversions read them (those of |A| and |B|).
    const bool misread = ChecksBuiltIn && ((known.X && !negativeA && productCheck.FirstResidue() != *known.X) ||
                         (known.Y && !negativeB && productCheck.SecondResidue() != *known.Y));
    if (misread || formed != productCheck.Expected(excess, negate, s0))
      FatalError("ERROR, %s (the product of %ld by %ld limbs in MulDiskIntByNTT) failed its residue check", checked,
                 long(na), long(nb));
  }
  C._Offset = offsetA + offsetB + total - C._N;
  TrimDiskInt(C);

  std::free(scratchBlock);
  delete[] filesA;
  delete[] filesB;
  FreeCRTP(nw);
  cache.LastProductByNTT = true;
}
