#include "constants/classical_constants.h"

#include <cmath>
#include <cstdlib>

#include "runtime/runtime.h"

namespace {
bool ParseRadicand(const std::string& digits, int32_t& n) {
  if (digits.empty() || digits.size() > 9 || digits[0] == '0') return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  n = int32_t(std::atol(digits.c_str()));
  return true;
}

bool IsSquare(int32_t n) {
  const auto r = int32_t(std::lround(std::sqrt(double(n))));
  return r * r == n;
}
}  // namespace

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
  if (text.rfind("sqrt", 0) != 0 || !ParseRadicand(text.substr(4), n)) return false;
  auto refuse = [&](const std::string& reason) {
    if (why) *why = reason;
    return false;
  };
  if (n == 2) return false;  // sqrt2 keeps its own computation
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
      return {"zeta3", "zeta3.txt", "Zeta3", "zeta(3)", "Zeta3", "Amdeberhan-Zeilberger series"};
    case ClassicalConstant::Catalan:
      return {"catalan", "catalan.txt", "Catalan", "Catalan's constant", "Catalan", "Guillera series"};
  }
  return {};
}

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
  return digitCount;
}

double ComputeSeriesConstantOnDisk(DiskWorkspace& dw, const ConstantChoice& c, int32_t fftSize, double digitCount,
                                   DiskInt& result) {
  switch (c.kind) {
    case ClassicalConstant::E:
      return SeriesEOnDisk(dw, fftSize, digitCount, result);
    case ClassicalConstant::Zeta3:
      return SeriesZeta3OnDisk(dw, fftSize, digitCount, result);
    case ClassicalConstant::Catalan:
      return SeriesCatalanOnDisk(dw, fftSize, digitCount, result);
    default:
      FatalError("ERROR, %s is not computed by a series on disk\n", NamesOf(c).name.c_str());
  }
}
