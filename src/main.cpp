#include "control/command_line.h"
#include "control/run_driver.h"
#include "runtime/threads.h"

// Without arguments the dialogue, exactly as it always was; with arguments the command line.
// TORVEX_THREADS that is not a thread count is refused before anything runs.
int main(int argc, char** argv) {
  if (!InitThreadCount()) return RefusedStatus;
  return argc > 1 ? RunCommandLine(argc, argv) : RunDriver();
}
