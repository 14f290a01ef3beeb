#include <memory>

#include "control/command_line.h"
#include "control/constant_run.h"

// The run of the classical constants until the run command of pi and sqrt2
// takes them as entries.
void AddRunCommands(CommandLine& line) {
  auto command = std::make_shared<ClassicalRunCommand>();
  CLI::App* run = line.app.add_subcommand("run", "Compute a constant: torvex run CONSTANT DIGITS");
  AddClassicalRunOptions(*run, *command);
  run->callback([&line, command] { line.action = [command] { return RunClassicalCommand(*command); }; });
}
