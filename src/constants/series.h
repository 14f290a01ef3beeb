// Binary splitting of the Chudnovsky and Ramanujan series (the formula a
// SeriesContext names): the exact P, Q, T of a range of terms (a, b], term by term
// and by schoolbook products in SmallInt, then by FFT products in BigInt, and
// the layout of the whole sum in steps whose Q fits one FFT product.
// Owns: nothing (the leaf numbers are the caller's SeriesContext).
#pragma once
#include <cstdint>
#include <vector>

#include "bignum/bigint.h"
#include "bignum/smallint.h"
#include "fft/fft.h"

// The constants of a series, in one place: term k contributes
// a(k) P(0, k) / Q(0, k) with p(k) = (U k - V)(2k - 1)(U k - 1),
// q(k) = Q0 k^3, a(k) = A0 + A1 k, alternating in sign for Chudnovsky.
struct SeriesConstants {
  double TermFactor;    // terms per digit r
  double SizeDigits;    // decimal digits of the constant part of q(k) (rounded: 16.1, 9.48)
  double U, V;
  double A0, A1;
  double Q0;
  bool Alternating;
  double PMax;          // the largest p(k) / k^3: rho = PMax / Q0
  // A1 and Q0 as base 10^6 limbs, least significant first (0 past their top).
  double A1Limbs[2];
  double Q0Limbs[3];
};
// 0: Chudnovsky, 1: Ramanujan.
const SeriesConstants& SeriesOf(int32_t formula);

// What the binary splitting of one series works with: its formula, the leaf
// sizes and the SmallInt work numbers of the leaves. One per computation (a
// thread that sums a range needs its own).
struct SeriesContext {
  int32_t Formula = 0;         // 0 Chudnovsky, 1 Ramanujan
  // Ranges of at most BigLeafTerms terms are summed in SmallInt and
  // converted; ranges of at most SmallLeafTerms terms term by term.
  int32_t BigLeafTerms = 0;
  int32_t SmallLeafTerms = 0;
  // P, T, Q of a BigInt-level leaf, and the scratch W of the SmallInt routines.
  SmallInt LeafP, LeafT, LeafQ, LeafW;
  SmallIntWork Work;  // the scratch of the leaves' products
};

// Digits per term r and size constant c (natural log of the constant part
// of q(k)) of a series.
double SeriesTermFactor(int32_t formula);
double SeriesSizeConstant(int32_t formula);
// Terms for `digits` decimal digits (100 guard digits added): trunc((D + 100) r + 1).
int32_t SeriesTermCount(int32_t formula, double digits);
// g = 3 ln(nterms) + c: the natural log of the largest q(k).
double SeriesTermSize(int32_t formula, int32_t nterms);
// Sets the leaf sizes of s for a series of nterms terms.
void SetSeriesLeafTerms(SeriesContext& s, int32_t nterms);
// The whole set-up of the drivers: formula, leaf sizes and the four leaf
// numbers at the capacity a leaf of nterms' series needs (earlier ones freed).
void NewSeriesContext(SeriesContext& s, int32_t formula, int32_t nterms);
void FreeSeriesContext(SeriesContext& s);
// Limbs that the P, T, Q of a step (and the accumulated T, Q that take the
// last step) need above the step's size when its halves are summed at once
// with this many threads (0 for one thread).
int32_t SeriesSpareLimbs(int32_t threads);
// The memory that summing ranges at once takes beside one thread's: the
// leaf numbers of the further threads and the spare limbs of a step.
int64_t SeriesTaskBytes(int32_t threads);
// A context of the same formula and leaf sizes with leaf numbers of its own,
// for a task that sums a range while another does.
void CopySeriesContext(const SeriesContext& from, SeriesContext& to);

// P, T, Q of (a, b] by direct accumulation (uses LeafW). P, T, Q must be
// distinct and differ from LeafW; each needs the capacity of the range.
void SeriesLeaf(SeriesContext& s, double a, double b, SmallInt& P, SmallInt& T, SmallInt& Q);
// The same by binary splitting down to SmallLeafTerms; the second half lives
// in the spare tails of P, T, Q (uses LeafW).
void SplitSeriesSmall(SeriesContext& s, double a, double b, SmallInt& P, SmallInt& T, SmallInt& Q);
// The same in BigInt (offset 0) by binary splitting down to BigLeafTerms,
// leaves through LeafP, LeafT, LeafQ, merges by TwoMulBigInt in w; P(a, b) is
// formed only when needP. Exact; P, T, Q need the range's limbs plus tails.
// With more than one thread the halves of the top levels run at once, each
// in its part of the numbers' limbs and of w's buffers and with leaf
// numbers of its thread (where P, T, Q lack the spare limbs of
// SeriesSpareLimbs, fewer levels do); the result is the same for every
// thread count.
void SplitSeriesBig(FFTWorkspace& w, SeriesContext& s, double a, double b, BigInt& P, BigInt& T, BigInt& Q,
                    bool needP);

// P, Q, T of (a, b] modulo ResiduePrime (bignum/residue_check.h), from the
// terms themselves: the recurrence of the binary splitting applied one term
// at a time in modular arithmetic, linear in the number of terms.
struct SeriesResidues {
  uint64_t P = 1, Q = 1, T = 0;
};
SeriesResidues SeriesResiduesOfTerms(int32_t formula, int64_t a, int64_t b);
// Whether T, Q (and P when checkP) of a summed range (a, b] have the
// residues of its terms.
bool SeriesNumbersMatch(const SeriesResidues& terms, const BigInt& P, const BigInt& T, const BigInt& Q, bool checkP);
// SplitSeriesBig with that check: a range that fails is summed once more,
// and a second failure is fatal, naming the range. Returns the residues
// the numbers matched, for checks of what is made of them next.
SeriesResidues CheckedSplitSeriesBig(FFTWorkspace& w, SeriesContext& s, double a, double b, BigInt& P, BigInt& T,
                                     BigInt& Q, bool needP);
// The message of that second failure.
[[noreturn]] void SeriesCheckFailed(double a, double b);
// The warning of a first failure, before the range is summed again.
void WarnSeriesCheckFailed(double a, double b);

// Breakpoints 0 = s_0 < s_1 < ... < s_count < s_(count+1) = nterms of the sum
// for FFT length N: the steps are (s_k, s_(k+1)], k = 0 .. count; breakpoints
// receives count + 2 entries and count is returned. Every step's Q and T fit
// N/3 limbs, and a step longer than BigLeafTerms (set first) has halves that
// TwoMulBigInt can merge.
int32_t SeriesSchedule(const SeriesContext& s, int32_t N, int32_t nterms, double c, std::vector<int32_t>& breakpoints);
