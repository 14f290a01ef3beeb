#include "control/command_line.h"

// Filled in by the work on this command.
void AddDigitsCommands(CommandLine& line) { (void)line; }
