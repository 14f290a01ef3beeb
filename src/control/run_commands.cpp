#include "control/command_line.h"

// Filled in by the work on this command.
void AddRunCommands(CommandLine& line) { (void)line; }
