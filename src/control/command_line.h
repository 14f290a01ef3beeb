// The command line beside the dialogue: `torvex` without arguments keeps the
// dialogue; with arguments, CLI11 parses a command and runs it. Each command
// lives in a file of its own and adds itself to the parser here, so that the
// commands can grow apart.
#pragma once
#include <functional>
#include <string>

#include <CLI/CLI.hpp>

struct CommandLine {
  CLI::App app{"Torvex computes pi, sqrt(2) and other constants to many digits.", "torvex"};
  // Set by the callback of the command that was chosen; returns the exit status.
  std::function<int()> action;
};

// Each adds its subcommands to the parser and sets `action` when chosen.
void AddRunCommands(CommandLine& line);         // run, resume
void AddDecompressCommand(CommandLine& line);   // decompress
void AddCompareCommand(CommandLine& line);      // compare
void AddDigitsCommands(CommandLine& line);      // search, stats

// Parses argv and runs the chosen command; a wrong option or value gives a
// one-line message and the usage on standard error, exit status 3.
int RunCommandLine(int argc, char** argv);
