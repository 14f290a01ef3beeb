// `torvex compare A B`: the digits of two results, each a result text file
// or a compressed result, compared one by one.
#include <cstdio>
#include <string>

#include "control/command_line.h"
#include "control/run_driver.h"
#include "results/digit_source.h"

namespace {
struct CompareOptions {
  std::string a, b;
};

// Returns 0 for agreement, CheckFailedStatus for a difference and RefusedStatus when the
// comparison could not be made; that last message goes to standard error, leaving standard output
// to the verdict.
int CompareCommand(const CompareOptions& o) {
  DigitComparison result;
  std::string why;
  if (!CompareDigitSources(o.a, o.b, result, why)) {
    std::fprintf(stderr, "torvex: %s\n", why.c_str());
    return RefusedStatus;
  }
  // Zero stands for no difference; any other value is the position reported below.
  if (result.firstDifference == 0) {
    std::printf("%lld digits compared: all agree\n", (long long)result.compared);
    return 0;
  }
  std::printf("%lld digits compared: the first difference is at digit %lld (%c in %s, %c in %s)\n",
              (long long)result.compared, (long long)result.firstDifference, result.a, o.a.c_str(), result.b,
              o.b.c_str());
  return CheckFailedStatus;
}
}  // namespace

void AddCompareCommand(CommandLine& line) {
  // Static because the parser writes into these strings and the action reads them after this
  // function has returned. The inner lambda therefore needs no capture, while line is held by
  // reference and must outlive the parse.
  static CompareOptions options;
  CLI::App* c = line.app.add_subcommand(
      "compare", "Compare the digits of two results; exit status 0 when all common digits agree, 2 when they differ");
  const char* what = "a result text file (pi.txt, sqrt2.txt) or a compressed result (DIR/Pi, DIR/Sqrt2)";
  c->add_option("A", options.a, what)->required();
  c->add_option("B", options.b, what)->required();
  c->callback([&line] { line.action = [] { return CompareCommand(options); }; });
}
