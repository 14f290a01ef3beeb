/*
 * Builds the parser, lets each command register itself, then parses first and acts afterwards. A
 * command's callback only stores a function in line.action, which runs once the whole command line
 * has been accepted. Parse errors and unknown help topics go to standard error with a usage line
 * and end in RefusedStatus.
 */
#include "control/command_line.h"

#include <cstdio>
#include <iostream>

#include "control/command_support.h"
#include "control/run_driver.h"

namespace {
// The usage line of the command being parsed (or of the program), and where
// its whole help is.
std::string UsageLine(CLI::App& app) {
  CLI::App* chosen = nullptr;
  // Called without a filter, get_subcommands gives the commands that were parsed, so chosen stays
  // null when the error came before a command was recognised.
  for (CLI::App* sub : app.get_subcommands()) chosen = sub;
  std::string help = chosen != nullptr ? chosen->help("torvex") : app.help();
  size_t at = help.find("Usage:");
  std::string usage = at == std::string::npos ? "" : help.substr(at, help.find('\n', at) - at + 1);
  return usage + "Run 'torvex " + (chosen != nullptr ? "help " + chosen->get_name() : std::string("--help")) +
         "' for the options.\n";
}
}  // namespace

int RunCommandLine(int argc, char** argv) {
  CommandLine line;
  CLI::App& app = line.app;
  app.set_version_flag("--version", std::string("torvex ") + ProgramVersion);
  app.require_subcommand(0, 1);
  AddRunCommands(line);
  AddDecompressCommand(line);
  AddCompareCommand(line);
  AddDigitsCommands(line);

  // `torvex help COMMAND` is `torvex COMMAND --help`.
  std::string helpTopic;
  CLI::App* help = app.add_subcommand("help", "Show the help of a command");
  help->add_option("COMMAND", helpTopic, "The command to describe");
  // Both captures refer to locals of RunCommandLine, which stay alive because the action is called
  // before that function returns.
  help->callback([&line, &helpTopic] {
    line.action = [&line, &helpTopic] {
      if (helpTopic.empty()) {
        std::cout << line.app.help();
        return 0;
      }
      // The empty filter selects every registered command, not just the parsed ones.
      for (CLI::App* sub : line.app.get_subcommands({})) {
        if (sub->get_name() == helpTopic) {
          std::cout << sub->help("torvex");
          return 0;
        }
      }
      std::cerr << "torvex: no command named " << helpTopic << "\n" << UsageLine(line.app);
      return RefusedStatus;
    };
  });

  // The help and version exceptions derive from ParseError, so their handlers must come before the
  // general one, or --help would end as an error.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::cout << app.version() << "\n";
    return 0;
  } catch (const CLI::ParseError& error) {
    // A subcommand's own --help arrives as CallForHelp above; anything else
    // is a wrong option or value.
    std::cerr << "torvex: " << error.what() << "\n" << UsageLine(app);
    return RefusedStatus;
  }
  if (!line.action) {
    std::cout << app.help();
    return 0;
  }
  return line.action();
}
