// The whole run: banner, resume file or dialogue, set-up, dispatch to a
// computation, run report, output, verification message and clean-up.
#pragma once

// Exit statuses besides 0 (the run did what was asked) and FatalExitStatus.
constexpr int CheckFailedStatus = 2;  // the result failed its check; the digits are written
constexpr int RefusedStatus = 3;      // input ended or was refused, or a file could not be made
constexpr int UnavailableStatus = 4;  // a mode this build does not offer yet

// Fills RunParameters from the console, and writes nothing: the run driver
// creates the result file once the last question is answered. Ends the
// process with RefusedStatus when the input ends or is not a number.
void AskRunParameters();
// Returns the exit status of the process: 0 only when the run did what was asked.
int RunDriver();
