// The classical constants beside pi and sqrt(2): e, the golden ratio, square
// roots of whole numbers, ln 2, zeta(3) and Catalan's constant, computed in
// memory, each with a check by a second, independent computation.
//
// Every Compute function fills `result` with the fraction limbs of the
// constant in the result layout (limb _N - 1 the first twelve digits after
// the point, ConstantPrecisionLimbs(digitCount) of them, the result owning
// its block) and returns the integral part. Its products work in w, of any
// length (ConstantFftSize gives the one that makes every product one transform).
// Every Check function returns how many of the last of the digitCount digits
// its second computation does not confirm: 0 when all of them are right.
#pragma once
#include <cstdint>
#include <string>

#include "bignum/bigint.h"
#include "constants/hypergeometric.h"
#include "disk/disk_workspace.h"
#include "disk/diskint.h"
#include "fft/fft.h"

enum class ClassicalConstant { E, Phi, SquareRoot, Ln2, Zeta3, Catalan };

struct ConstantChoice {
  ClassicalConstant kind = ClassicalConstant::E;
  int32_t radicand = 0;  // N of sqrtN
};

// What a run writes and prints about a constant.
struct ConstantNames {
  std::string name;        // command-line name: "e", "sqrt3", ...
  std::string resultFile;  // "e.txt"
  std::string baseName;    // compressed base: "E", "Sqrt3", ...
  std::string shown;       // "e", "sqrt(3)": the header's "digits of ..." and the console
  std::string digitsLabel; // the digits line: "E" of "E = 2."
  std::string method;      // the header's "Method used : ..." in memory
};

// The largest N of sqrtN: the Newton iteration's short multiplications take
// it as one factor.
constexpr int32_t MaxRadicand = 1000;

// Parses a command-line constant name; false for names not offered here
// (pi and sqrt2 included) or a sqrtN whose N is a square, below 2 or above
// MaxRadicand (why, when given, says which).
bool ParseClassicalConstant(const std::string& text, ConstantChoice& choice, std::string* why = nullptr);
ConstantNames NamesOf(const ConstantChoice& choice);
// The header's method of a run of c in memoryMode (0 memory, 1 and 2 the
// disk modes): zeta3 takes another series on disk.
std::string MethodUsed(const ConstantChoice& c, int32_t memoryMode);
// Whether base names the compressed result of one of these constants (E,
// Phi, SqrtN, Ln2, Zeta3, Catalan).
bool IsClassicalBaseName(const std::string& base);

double ComputeConstantInMemory(FFTWorkspace& w, const ConstantChoice& choice, double digitCount, BigInt& result);
double CheckConstantInMemory(FFTWorkspace& w, const ConstantChoice& choice, double digitCount, const BigInt& result, double integral);

double ComputeEInMemory(FFTWorkspace& w, double digitCount, BigInt& result);
double CheckE(FFTWorkspace& w, double digitCount, const BigInt& e, double integral);
double ComputePhiInMemory(FFTWorkspace& w, double digitCount, BigInt& result);
double CheckPhi(FFTWorkspace& w, double digitCount, const BigInt& phi, double integral);
double ComputeSquareRootInMemory(FFTWorkspace& w, int32_t radicand, double digitCount, BigInt& result);
double CheckSquareRoot(FFTWorkspace& w, int32_t radicand, double digitCount, const BigInt& root, double integral);
double ComputeLn2InMemory(FFTWorkspace& w, double digitCount, BigInt& result);
double CheckLn2(FFTWorkspace& w, double digitCount, const BigInt& ln2, double integral);
double ComputeZeta3InMemory(FFTWorkspace& w, double digitCount, BigInt& result);
double CheckZeta3(FFTWorkspace& w, double digitCount, const BigInt& zeta3, double integral);
double ComputeCatalanInMemory(FFTWorkspace& w, double digitCount, BigInt& result);
double CheckCatalan(FFTWorkspace& w, double digitCount, const BigInt& catalan, double integral);

// phi and sqrtN in the disk modes (the caller sets up the NTT engine for the
// advanced one): result keeps the files of "A", its fraction limbs below
// the integral one, which is returned; wrongDigits receives the check's
// count of unconfirmed digits (the square of the root of N, or of 5 for phi).
double ComputeRootOnDisk(DiskWorkspace& dw, const ConstantChoice& choice, double digitCount, DiskInt& result,
                         double& wrongDigits);
// The series a constant is summed by and the second series of its check
// (for e the series of 1/e, whose product with e is checked).
struct ConstantSeries {
  const HypergeometricSeries* first = nullptr;
  const HypergeometricSeries* second = nullptr;
  bool secondIsInverse = false;
};
ConstantSeries SeriesOfE();
ConstantSeries SeriesOfZeta3();
// The series that zeta3 is summed by in memory (Wedeniwski's, with fewer
// and shorter terms; the disk modes keep the first one of SeriesOfZeta3,
// whose steps resume files hold).
const HypergeometricSeries& MemorySeriesOfZeta3();
ConstantSeries SeriesOfCatalan();

// e, zeta3, catalan and ln2 in the disk modes, the series summed in steps of
// one transform merged into disk numbers (constant_series_disk.cpp); ln2
// sums its three series one after the other. Returns 1 with result (the
// fraction limbs, files of "PP", or "SS" for ln2) and its integral part,
// or 0 when the run stopped at run.threshold after handing its state to
// run.save.
int ComputeSeriesConstantOnDisk(DiskWorkspace& dw, const ConstantChoice& choice, const SeriesDiskRun& run,
                                DiskInt& result, double& integral);
// The check's second computation on disk, every digit compared: how many of
// the last of digitCount digits of result (with its integral part) it does
// not confirm. Its numbers take files of their own beside "PP".
double CheckSeriesConstantOnDisk(DiskWorkspace& dw, const ConstantChoice& choice, int32_t fftSize,
                                 double digitCount, const DiskInt& result, double integral);
// ln 2 by the result's formula on disk, resumable: its three series in
// turn, the sum of those done carried between the runs in the files of
// "SS" (Ln2CarriesSum gives its record). The stage codes of the three series
// follow one another, the later series' lower.
int Ln2ResumableOnDisk(DiskWorkspace& dw, const SeriesDiskRun& run, DiskInt& value);
int32_t Ln2HighestStageOnDisk(int32_t fftSize, double digitCount);
double Ln2LargestDigitCount(bool check);
SeriesDiskLayout Ln2LayoutOfStage(int32_t fftSize, double digitCount, int32_t stage);
bool Ln2CarriesSum(int32_t fftSize, double digitCount, int32_t stage, DiskInt& sum);
// ln 2 by the result's formula or (second) the check's, on disk: the value
// into the files of acc.T, the series summed on those of parts (of acc for
// the first).
void Ln2OnDisk(DiskWorkspace& dw, bool second, int32_t fftSize, double digitCount, const SeriesDiskNames& acc,
               const SeriesDiskNames& parts, DiskInt& value);

// The constants that series compute: a disk run of them can stop at a
// threshold and resume.
inline bool ResumesOnDisk(const ConstantChoice& c) {
  return c.kind == ClassicalConstant::E || c.kind == ClassicalConstant::Zeta3 || c.kind == ClassicalConstant::Catalan ||
         c.kind == ClassicalConstant::Ln2;
}
// e, zeta3 and catalan: one series each.
ConstantSeries SeriesOfConstant(const ConstantChoice& c);
// The code of such a constant on line 1 of the resume file (0 and 1 are the
// series of pi, 2 and 3 the dialogue's other choices): 4 e, 5 zeta3,
// 6 catalan, 7 ln2; -1 for the others.
int32_t ResumeCodeOf(const ConstantChoice& c);
bool ConstantOfResumeCode(int32_t code, ConstantChoice& c);
// The largest digit count that the series of c (and with check those of its
// check) can sum: their terms are counted in 32 bits. The roots have none
// of their own (1e15).
double LargestDigitCountOf(const ConstantChoice& c, bool check);
// What a resume file of such a constant is checked against: the highest
// stage a stop saves, the layout of the series that a stage belongs to, and
// whether a third number (ln2's sum of the series done) is carried.
int32_t HighestStageOnDisk(const ConstantChoice& c, int32_t fftSize, double digitCount);
SeriesDiskLayout LayoutOfStageOnDisk(const ConstantChoice& c, int32_t fftSize, double digitCount, int32_t stage);
bool CarriedSumOnDisk(const ConstantChoice& c, int32_t fftSize, double digitCount, int32_t stage, DiskInt& sum);
inline bool IsRoot(const ConstantChoice& c) {
  return c.kind == ClassicalConstant::Phi || c.kind == ClassicalConstant::SquareRoot;
}

// Shared by the checks: how many of the last of digitCount digits a
// difference that should vanish leaves unconfirmed (the difference's limbs
// may carry any offset; a zero difference gives 0).
double WrongDigitsOfDifference(const BigInt& difference, double digitCount);
// The wrong-digit count of two results in the result layout, integral parts apart.
double WrongDigitsBetween(const BigInt& a, double integralA, const BigInt& b, double integralB, double digitCount);
// A record (own block) holding the integral part on top of the fraction
// limbs: the value itself at offset -_N + 1.
void WithIntegralPart(const BigInt& fraction, double integral, BigInt& value, int32_t extra);
// x - v, v a whole number below 10^12, in place (x has room for a limb more).
void SubtractWholeNumber(BigInt& x, double v);
