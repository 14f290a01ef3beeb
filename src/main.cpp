#include "control/command_line.h"
#include "control/run_driver.h"

// Without arguments the dialogue, exactly as it always was; with arguments the command line.
int main(int argc, char** argv) { return argc > 1 ? RunCommandLine(argc, argv) : RunDriver(); }
