#include "control/command_line.h"

// Filled in by the work on this command.
void AddDecompressCommand(CommandLine& line) { (void)line; }
