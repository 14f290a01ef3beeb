// A run of one of the classical constants (e, phi, sqrtN, ln2, zeta3,
// catalan) from the command line: set-up, computation, its check, the
// result file in the layout of pi.txt (header naming the constant and the
// method, run information, totals, "<Name> = <integral part>." and the
// digits) or the compressed result, and the exit status.
#pragma once
#include <cstdint>
#include <string>

#include "constants/classical_constants.h"

struct ClassicalRunOptions {
  int32_t memoryMode = 0;    // 0 memory, 1 basic disk, 2 advanced disk
  bool compressed = false;
  bool verify = false;       // run the second computation of the series constants
  int32_t fftSizeK = 0;      // 0: the size that makes every product one transform
};

// Returns the exit status: 0 when the digits were written and every check
// that ran passed, CheckFailedStatus when a check failed (the digits are
// still written), RefusedStatus for a count or mode that is refused,
// UnavailableStatus for a disk mode the constant does not offer.
int RunClassicalConstant(const ConstantChoice& choice, double digitCount, const ClassicalRunOptions& options);

// What `torvex run CONSTANT DIGITS [options]` reads for these constants.
struct ClassicalRunCommand {
  std::string constant;
  double digits = 0;
  std::string mode = "memory";
  ClassicalRunOptions options;
};
namespace CLI {
class App;
}
// Adds the positionals and options to a run command.
void AddClassicalRunOptions(CLI::App& run, ClassicalRunCommand& command);
// The run itself, after the parse: refuses a name that is not one of these
// constants (pi and sqrt2 included) with RefusedStatus.
int RunClassicalCommand(ClassicalRunCommand& command);
