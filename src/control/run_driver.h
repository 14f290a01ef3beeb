// The whole run: banner, resume file or dialogue, set-up, dispatch to a
// computation, run report, output, verification message and clean-up.
#pragma once

#include "runtime/exit_status.h"

// Fills RunParameters from the console; for a computation it also creates
// the result file with the run header. Ends the process with RefusedStatus
// when the input ends or is not a number.
void AskRunParameters();
// Returns the exit status of the process: 0 only when the run did what was asked.
int RunDriver();
