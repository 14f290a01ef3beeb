// The whole run: banner, resume file or dialogue, set-up, dispatch to a
// computation, run report, output, verification message and clean-up.
#pragma once

void AskRunParameters();
// Returns the exit status of the process: 0 only when the run did what was asked.
int RunDriver();
