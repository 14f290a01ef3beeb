// The resume parameter file "ParamTorvex" of a disk-mode pi computation
// spread over several runs: 15 lines with the run parameters, the time spent
// so far, the stage reached and the records of the two carried disk numbers.
// The file comes from outside the run: every line is read with a bounded
// width and checked before anything is computed from it or opened by it.
#pragma once
#include <cstdint>
#include <cstdio>

#include "disk/diskint.h"

extern const char* const ResumeFileName;  // "ParamTorvex"

// Creates (or truncates) the file and writes its 15 lines from RunParameters
// and the arguments.
void WriteResumeFile(double totalSeconds, int32_t stage, const DiskInt& first, const DiskInt& second);

// Returns null when there is no resume file. Otherwise checks all 15 lines
// (values within what the dialogue allows, the stage and records consistent
// with the digit count, the files of "PP" and "QQ" present and long enough),
// fills RunParameters and SeriesFormula, sets previousSeconds and returns the
// file positioned after line 8. A file that fails is refused: the message
// names the line and the process ends with a non-zero status.
FILE* OpenResumeFile(double& previousSeconds);

// Lines 9 to 15 of a file opened by OpenResumeFile: the stage code and the
// _N, _Offset and _FileStart of the two records; closes the file.
void ReadResumeState(FILE* stream, int32_t& stage, DiskInt& first, DiskInt& second);

// Prints the summary of the computation that a resume file continues.
void PrintResumeSummary(double previousSeconds);
