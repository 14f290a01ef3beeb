#include "disk/disk_quotient_check.h"

#include <algorithm>

#include "bignum/residue_check.h"
#include "disk/disk_file.h"
#include "disk/disk_multiply.h"
#include "disk/disk_residue.h"
#include "runtime/check_build.h"

void StartDiskQuotientCheck(DiskQuotientCheck& c, const DiskInt& A, DiskWorkArea area) {
  c.DividendOffset = A._Offset;
  const int32_t low = std::min(A._N, QuotientKeptLimbs);
  double limbs[QuotientKeptLimbs];
  ReadDiskInt(A, limbs, low, 0);
  ResiduesFromLowLimbs(limbs, low, ResidueOfDiskIntLimbs(A, low, A._N - low, area), c.DividendAbove);
}

bool FinishDiskQuotientCheck(const DiskQuotientCheck& c, DiskWorkspace& dw, DiskInt& q, DiskInt& divisor,
                             DiskInt& product) {
  if (!ChecksBuiltIn) return true;
  const int32_t alloc = product._Alloc;
  product._Alloc = q._N;
  MulDiskInt(dw, q, divisor, product);
  product._Alloc = alloc;
  int32_t productFrom, dividendFrom;
  QuotientCheckWeights(product._Offset, c.DividendOffset, productFrom, dividendFrom);
  if (dividendFrom >= QuotientKeptLimbs || productFrom >= product._N) return false;
  return QuotientTopsAgree(c.DividendAbove[dividendFrom],
                           ResidueOfDiskIntLimbs(product, productFrom, product._N - productFrom,
                                                 WorkBufferArea(dw, dw.WorkBufferSize)));
}
