// The run report of a result file, shared by every run that writes one: the
// run information block (start, end, duration, disk swapping time) and the
// totals block.
#pragma once
#include <cstdio>

// Appends the block "Computation run information" of a run that started at
// startDate startTime and ends now; with the disk swapping times of the
// reading and writing timers when onDisk, and the thread count when the run
// has more than one.
void WriteRunInformation(FILE* file, const char* startDate, const char* startTime, double duration, bool onDisk);
// Appends the "Total computation time" block.
void WriteTotals(FILE* file, double total);
