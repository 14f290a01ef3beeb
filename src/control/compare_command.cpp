#include "control/command_line.h"

// Filled in by the work on this command.
void AddCompareCommand(CommandLine& line) { (void)line; }
