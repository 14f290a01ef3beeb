/*
 * Turns the name of a constant into a ConstantChoice, a kind plus a radicand that is 0 except for
 * sqrtN, and sends later questions about it to the code of that kind. Constants summed by one
 * series go through SeriesOfConstant; ln2 has its own disk routines and is branched off before
 * that call, which would be fatal for it. On disk, ComputeSeriesConstantOnDisk splits the sum into
 * a fraction and a whole part, and CheckSeriesConstantOnDisk joins them again to compare the value
 * with a second computation.
 */
#include "constants/classical_constants.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "disk/disk_file.h"
#include "disk/disk_multiply.h"
#include "runtime/runtime.h"

namespace {
// Nine digits at most keep the value within 999999999, so the int32_t cast loses nothing. Refusing
// a leading zero leaves one spelling per number: "05" fails where "5" passes. On failure n is not
// written.
bool ParseRadicand(const std::string& digits, int32_t& n) {
  if (digits.empty() || digits.size() > 9 || digits[0] == '0') return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  n = int32_t(std::atol(digits.c_str()));
  return true;
}

bool IsSquare(int32_t n) {
  // Rounding to the nearest integer absorbs a root that comes out slightly low. For nine digits r
  // is at most 31623, and its square 1000014129 still fits in int32_t.
  const auto r = int32_t(std::lround(std::sqrt(double(n))));
  return r * r == n;
}
}  // namespace

// A false return comes in two kinds: unknown text and sqrt2 leave why alone, while a well-formed
// sqrtN that is refused puts the reason there. The choice is written only on success.
bool ParseClassicalConstant(const std::string& text, ConstantChoice& choice, std::string* why) {
  struct Named {
    const char* name;
    ClassicalConstant kind;
  };
  static constexpr Named named[] = {{"e", ClassicalConstant::E},
                                    {"phi", ClassicalConstant::Phi},
                                    {"ln2", ClassicalConstant::Ln2},
                                    {"zeta3", ClassicalConstant::Zeta3},
                                    {"catalan", ClassicalConstant::Catalan}};
  for (const Named& n : named)
    if (text == n.name) {
      choice = {n.kind, 0};
      return true;
    }
  int32_t n = 0;
  // rfind with position 0 matches at the start only, and the || runs substr(4) only after that
  // match, so it cannot go past the end. Plain "sqrt" gives an empty radicand and fails.
  if (text.rfind("sqrt", 0) != 0 || !ParseRadicand(text.substr(4), n)) return false;
  auto refuse = [&](const std::string& reason) {
    if (why) *why = reason;
    return false;
  };
  if (n == 2) return false;  // sqrt2 keeps its own computation
  // Below 2 only 1 can get here, as ParseRadicand turns away a leading zero.
  if (n < 2 || n > MaxRadicand) return refuse("N of sqrtN should be from 2 to " + std::to_string(MaxRadicand));
  if (IsSquare(n)) return refuse(std::to_string(n) + " is a square: its root is a whole number");
  choice = {ClassicalConstant::SquareRoot, n};
  return true;
}

ConstantNames NamesOf(const ConstantChoice& c) {
  switch (c.kind) {
    case ClassicalConstant::E:
      return {"e", "e.txt", "E", "e", "E", "Binary splitting of the sum of 1/k!"};
    case ClassicalConstant::Phi:
      return {"phi", "phi.txt", "Phi", "phi", "Phi", "(1 + sqrt(5)) / 2, Newton iteration of 1/sqrt(5)"};
    case ClassicalConstant::SquareRoot: {
      const std::string n = std::to_string(c.radicand);
      return {"sqrt" + n, "sqrt" + n + ".txt", "Sqrt" + n, "sqrt(" + n + ")", "Sqrt(" + n + ")",
              "Newton iteration of 1/sqrt(" + n + ")"};
    }
    case ClassicalConstant::Ln2:
      return {"ln2", "ln2.txt", "Ln2", "ln(2)", "Ln2",
              "Machin-like formula 18 atanh(1/26) - 2 atanh(1/4801) + 8 atanh(1/8749)"};
    case ClassicalConstant::Zeta3:
      return {"zeta3", "zeta3.txt", "Zeta3", "zeta(3)", "Zeta3", "Wedeniwski series"};
    case ClassicalConstant::Catalan:
      return {"catalan", "catalan.txt", "Catalan", "Catalan's constant", "Catalan", "Guillera series"};
  }
  return {};
}

std::string MethodUsed(const ConstantChoice& c, int32_t memoryMode) {
  // The mode matters for zeta3 alone: in any mode but 0 its method differs from the one in
  // NamesOf.
  if (c.kind == ClassicalConstant::Zeta3 && memoryMode != 0) return "Amdeberhan-Zeilberger series";
  return NamesOf(c).method;
}

// Both tests go through the parser, so a base name counts only if its constant can be chosen:
// "Sqrt3" passes, while "Sqrt4", a square, and "Sqrt2" do not. Case matters.
bool IsClassicalBaseName(const std::string& base) {
  for (const char* name : {"e", "phi", "ln2", "zeta3", "catalan"}) {
    ConstantChoice c;
    if (ParseClassicalConstant(name, c) && NamesOf(c).baseName == base) return true;
  }
  ConstantChoice c;
  return base.rfind("Sqrt", 0) == 0 && ParseClassicalConstant("sqrt" + base.substr(4), c);
}

double ComputeConstantInMemory(FFTWorkspace& w, const ConstantChoice& c, double digitCount, BigInt& result) {
  switch (c.kind) {
    case ClassicalConstant::E:
      return ComputeEInMemory(w, digitCount, result);
    case ClassicalConstant::Phi:
      return ComputePhiInMemory(w, digitCount, result);
    case ClassicalConstant::SquareRoot:
      return ComputeSquareRootInMemory(w, c.radicand, digitCount, result);
    case ClassicalConstant::Ln2:
      return ComputeLn2InMemory(w, digitCount, result);
    case ClassicalConstant::Zeta3:
      return ComputeZeta3InMemory(w, digitCount, result);
    case ClassicalConstant::Catalan:
      return ComputeCatalanInMemory(w, digitCount, result);
  }
  return 0;
}

double CheckConstantInMemory(FFTWorkspace& w, const ConstantChoice& c, double digitCount, const BigInt& result, double integral) {
  switch (c.kind) {
    case ClassicalConstant::E:
      return CheckE(w, digitCount, result, integral);
    case ClassicalConstant::Phi:
      return CheckPhi(w, digitCount, result, integral);
    case ClassicalConstant::SquareRoot:
      return CheckSquareRoot(w, c.radicand, digitCount, result, integral);
    case ClassicalConstant::Ln2:
      return CheckLn2(w, digitCount, result, integral);
    case ClassicalConstant::Zeta3:
      return CheckZeta3(w, digitCount, result, integral);
    case ClassicalConstant::Catalan:
      return CheckCatalan(w, digitCount, result, integral);
  }
  // Reached only by a kind outside the cases; returning 0 here would read as no wrong digits.
  return digitCount;
}

// Covers only the constants that are a single series. Ln2 and the roots end in the fatal default,
// so callers have to handle them first.
ConstantSeries SeriesOfConstant(const ConstantChoice& c) {
  switch (c.kind) {
    case ClassicalConstant::E:
      return SeriesOfE();
    case ClassicalConstant::Zeta3:
      return SeriesOfZeta3();
    case ClassicalConstant::Catalan:
      return SeriesOfCatalan();
    default:
      FatalError("ERROR, %s is not computed by one series\n", NamesOf(c).name.c_str());
  }
}

namespace {
// The position in this table fixes the code: E is 4, Zeta3 5, Catalan 6 and Ln2 7. Resume files
// hold these codes, so a new kind belongs at the end; reordering would make an existing file name
// another constant.
constexpr ClassicalConstant ResumeCodes[] = {ClassicalConstant::E, ClassicalConstant::Zeta3, ClassicalConstant::Catalan,
                                             ClassicalConstant::Ln2};
constexpr int32_t FirstResumeCode = 4;

// The files of the check's numbers, beside the result's in "PP" and those
// of a second sum's series.
const SeriesDiskNames CheckNames{"P2", "Q2", "A2"};
const SeriesDiskNames CheckPartNames{"P3", "Q3", "A3"};
}  // namespace

// Phi and the square roots are not in the table and give -1.
int32_t ResumeCodeOf(const ConstantChoice& c) {
  for (int32_t i = 0; i < int32_t(std::size(ResumeCodes)); i++)
    if (c.kind == ResumeCodes[i]) return FirstResumeCode + i;
  return -1;
}

bool ConstantOfResumeCode(int32_t code, ConstantChoice& c) {
  // Subtracting in 64 bits keeps a code near the lowest int32_t from overflowing before the range
  // test.
  const int64_t i = int64_t(code) - FirstResumeCode;  // any code a resume file holds
  if (i < 0 || i >= int64_t(std::size(ResumeCodes))) return false;
  c = {ResumeCodes[size_t(i)], 0};
  return true;
}

// With the check, both series have to reach the digit count, so the smaller limit holds. The roots
// must return before SeriesOfConstant, which is fatal for them.
double LargestDigitCountOf(const ConstantChoice& c, bool check) {
  if (c.kind == ClassicalConstant::Ln2) return Ln2LargestDigitCount(check);
  if (IsRoot(c)) return 1e15;
  const ConstantSeries series = SeriesOfConstant(c);
  const double first = LargestSeriesDigitCount(*series.first);
  return check ? std::min(first, LargestSeriesDigitCount(*series.second)) : first;
}

int32_t HighestStageOnDisk(const ConstantChoice& c, int32_t fftSize, double digitCount) {
  if (c.kind == ClassicalConstant::Ln2) return Ln2HighestStageOnDisk(fftSize, digitCount);
  // However few steps the layout has, the answer does not fall below StageSeriesDone.
  return std::max(StageSeriesDone, SeriesLayoutOnDisk(*SeriesOfConstant(c).first, fftSize, digitCount).steps - 2);
}

// The stage selects a layout only for ln2; a constant of one series has the same layout at every
// stage.
SeriesDiskLayout LayoutOfStageOnDisk(const ConstantChoice& c, int32_t fftSize, double digitCount, int32_t stage) {
  if (c.kind == ClassicalConstant::Ln2) return Ln2LayoutOfStage(fftSize, digitCount, stage);
  return SeriesLayoutOnDisk(*SeriesOfConstant(c).first, fftSize, digitCount);
}

bool CarriedSumOnDisk(const ConstantChoice& c, int32_t fftSize, double digitCount, int32_t stage, DiskInt& sum) {
  return c.kind == ClassicalConstant::Ln2 && Ln2CarriesSum(fftSize, digitCount, stage, sum);
}

// A sum that returns 0 ends this with 0 at once, before result and integral are set; callers may
// use them only after a 1.
int ComputeSeriesConstantOnDisk(DiskWorkspace& dw, const ConstantChoice& c, const SeriesDiskRun& run, DiskInt& result,
                                double& integral) {
  DiskInt value;
  if (c.kind == ClassicalConstant::Ln2) {
    if (Ln2ResumableOnDisk(dw, run, value) == 0) return 0;
  } else if (SumSeriesOnDisk(dw, *SeriesOfConstant(c).first, run, value) == 0) {
    return 0;
  }
  integral = FractionOfDiskValue(value, result);
  return 1;
}

double CheckSeriesConstantOnDisk(DiskWorkspace& dw, const ConstantChoice& c, int32_t fftSize, double digitCount,
                                 const DiskInt& result, double integral) {
  DiskInt value = WholeOfDiskFraction(result, integral), second, scratch;
  // The scratch takes its name from the second set because CheckNames.scratch goes to the number
  // one below, and both are in use in the same comparison.
  InitDiskInt(scratch, CheckPartNames.scratch, 0);
  SeriesDiskRun run;
  run.fftSize = fftSize;
  run.digitCount = digitCount;
  run.names = CheckNames;
  double wrong = 0;
  if (c.kind == ClassicalConstant::Ln2) {
    Ln2OnDisk(dw, true, fftSize, digitCount, CheckNames, CheckPartNames, second);
    wrong = WrongDigitsBetweenOnDisk(value, second, scratch, digitCount);
  } else {
    const ConstantSeries series = SeriesOfConstant(c);
    SumSeriesOnDisk(dw, *series.second, run, second);
    if (!series.secondIsInverse) {
      wrong = WrongDigitsBetweenOnDisk(value, second, scratch, digitCount);
    } else {
      // The value times the inverse against 1, to the result's precision.
      DiskInt product, one;
      // Q and scratch of CheckNames were also handed to the second sum through run, so they are
      // taken again only after that sum has returned.
      InitDiskInt(product, CheckNames.Q, ConstantPrecisionLimbs(digitCount) + 2);
      MulDiskInt(dw, value, second, product);
      // 1 with the product's offset: the difference aligns at the higher
      // offset of its operands and would drop the product's fraction.
      const int32_t unitLimb = -product._Offset;
      // With a product offset of -5, limb 5 is the one that weighs 1: seven limbs are reserved,
      // the five below it are zeroed, limb 5 is written as 1 and _N becomes 6. This needs an
      // offset of at most 0, since a positive one would make unitLimb negative.
      InitDiskInt(one, CheckNames.scratch, unitLimb + 2);
      one._Offset = product._Offset;
      ZeroDiskInt(one, unitLimb);
      const double unit = 1;
      WriteDiskInt(&unit, one, 1, unitLimb);
      one._N = unitLimb + 1;
      wrong = WrongDigitsBetweenOnDisk(product, one, scratch, digitCount);
      DeleteDiskInt(product);
      DeleteDiskInt(one);
    }
  }
  DeleteDiskInt(second);
  DeleteDiskInt(scratch);
  return wrong;
}
