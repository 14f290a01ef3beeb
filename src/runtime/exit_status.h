// The exit statuses of the process, for every layer that ends it or reports
// how a run ended: 0 only when the run did what was asked.
#pragma once

constexpr int FatalExitStatus = 1;    // a fatal error
constexpr int CheckFailedStatus = 2;  // the result failed its check; the digits are written
constexpr int RefusedStatus = 3;      // input ended or was refused, or a file could not be made
constexpr int UnavailableStatus = 4;  // a mode this build does not offer yet
