// Binary splitting of the Chudnovsky and Ramanujan series (chosen by
// SeriesFormula): the exact P, Q, T of a range of terms (a, b], term by term
// and by schoolbook products in SmallInt, then by FFT products in BigInt, and
// the layout of the whole sum in steps whose Q fits one FFT product.
// Owns: BigLeafTerms, SmallLeafTerms and the SmallInt work numbers LeafP,
// LeafT, LeafQ, LeafW (created by the pi driver at the capacity it computes).
#pragma once
#include <cstdint>
#include <vector>

#include "bignum/bigint.h"
#include "bignum/smallint.h"
#include "fft/fft.h"

// Ranges of at most BigLeafTerms terms are summed in SmallInt and converted;
// ranges of at most SmallLeafTerms terms are accumulated term by term.
extern int32_t BigLeafTerms;
extern int32_t SmallLeafTerms;
// P, T, Q of a BigInt-level leaf, and the scratch W of the SmallInt routines.
extern SmallInt LeafP, LeafT, LeafQ, LeafW;

// Digits per term r and size constant c (natural log of the constant part
// of q(k)) of the series selected by SeriesFormula.
double SeriesTermFactor();
double SeriesSizeConstant();
// Terms for `digits` decimal digits (100 guard digits added): trunc((D + 100) r + 1).
int32_t SeriesTermCount(double digits);
// g = 3 ln(nterms) + c: the natural log of the largest q(k).
double SeriesTermSize(int32_t nterms);
// Sets BigLeafTerms and SmallLeafTerms for a series of nterms terms.
void SetSeriesLeafTerms(int32_t nterms);

// P, T, Q of (a, b] by direct accumulation (uses LeafW).
void SeriesLeaf(double a, double b, SmallInt& P, SmallInt& T, SmallInt& Q);
// The same by binary splitting down to SmallLeafTerms; the second half lives
// in the spare tails of P, T, Q (uses LeafW).
void SplitSeriesSmall(double a, double b, SmallInt& P, SmallInt& T, SmallInt& Q);
// The same in BigInt (offset 0) by binary splitting down to BigLeafTerms,
// leaves through LeafP, LeafT, LeafQ; P(a, b) is formed only when needP.
void SplitSeriesBig(FFTWorkspace& w, double a, double b, BigInt& P, BigInt& T, BigInt& Q, bool needP);

// P, Q, T of (a, b] modulo ResiduePrime (bignum/residue_check.h), from the
// terms themselves: the recurrence of the binary splitting applied one term
// at a time in modular arithmetic, linear in the number of terms.
struct SeriesResidues {
  uint64_t P = 1, Q = 1, T = 0;
};
SeriesResidues SeriesResiduesOfTerms(int64_t a, int64_t b);
// Whether T, Q (and P when checkP) of a summed range (a, b] have the
// residues of its terms.
bool SeriesNumbersMatch(const SeriesResidues& terms, const BigInt& P, const BigInt& T, const BigInt& Q, bool checkP);
// SplitSeriesBig with that check: a range that fails is summed once more,
// and a second failure is fatal, naming the range.
void CheckedSplitSeriesBig(FFTWorkspace& w, double a, double b, BigInt& P, BigInt& T, BigInt& Q, bool needP);
// The message of that second failure.
[[noreturn]] void SeriesCheckFailed(double a, double b);
// The warning of a first failure, before the range is summed again.
void WarnSeriesCheckFailed(double a, double b);

// Breakpoints 0 = s_0 < s_1 < ... < s_count < s_(count+1) = nterms of the sum
// for FFT length N: the steps are (s_k, s_(k+1)], k = 0 .. count; breakpoints
// receives count + 2 entries and count is returned. Every step's Q and T fit
// N/3 limbs, and a step longer than BigLeafTerms (set first) has halves that
// TwoMulBigInt can merge.
int32_t SeriesSchedule(int32_t N, int32_t nterms, double c, std::vector<int32_t>& breakpoints);
