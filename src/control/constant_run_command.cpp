// The command-line options of a run of a classical constant, read into
// ClassicalRunOptions; `torvex run` hands its constants other than pi and
// sqrt2 to this.
#include <cmath>
#include <cstdio>
#include <string>

#include "control/command_line.h"
#include "control/constant_run.h"
#include "control/run_driver.h"

// The options are bound to the fields of c by reference, so c must stay alive until the command
// line has been parsed.
void AddClassicalRunOptions(CLI::App& run, ClassicalRunCommand& c) {
  // The same list stands in ClassicalConstantNames in constant_run.h, so a new constant has to be
  // added to both.
  run.add_option("CONSTANT", c.constant, "e, phi, sqrtN (N from 2 to 1000, not a square), ln2, zeta3, catalan")
      ->required();
  run.add_option("DIGITS", c.digits, "Decimal digits after the point (at least 10000)")->required();
  run.add_option("--mode", c.mode, "memory (default), basic or advanced (disk modes: phi and sqrtN)")
      ->check(CLI::IsMember({"memory", "basic", "advanced"}));
  run.add_flag("--compressed", c.options.compressed, "Write the compressed result instead of the text file");
  run.add_flag("--verify", c.options.verify, "Check the digits by a second computation (e, ln2, zeta3, catalan)");
  run.add_option("--fft", c.options.fftSizeK, "FFT size in k (default: the fastest)")->check(CLI::PositiveNumber);
}

int RunClassicalCommand(ClassicalRunCommand& c) {
  ConstantChoice choice;
  std::string why;
  if (!ParseClassicalConstant(c.constant, choice, &why)) {
    // When the parser leaves no reason in why, the message names the constant as it was typed.
    std::fprintf(stderr, "torvex: %s\n",
                 why.empty() ? ("no constant named " + c.constant).c_str() : why.c_str());
    return RefusedStatus;
  }
  // An empty mode, which is what a default string holds, falls through to 0, the memory mode.
  c.options.memoryMode = c.mode == "basic" ? 1 : c.mode == "advanced" ? 2 : 0;
  // The digit count is a double and is cut to a whole number here: 10000.9 runs as 10000.
  return RunClassicalConstant(choice, std::floor(c.digits), c.options);
}
