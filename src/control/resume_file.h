// The resume parameter file "ParamTorvex" of a disk-mode pi computation
// spread over several runs: 15 lines with the run parameters, the time spent
// so far, the stage reached and the records of the two carried disk numbers.
// The file comes from outside the run: every line is read with a bounded
// width and checked before anything is computed from it or opened by it.
#pragma once
#include <cstdint>
#include <cstdio>

#include "constants/pi_basic_disk.h"
#include "disk/diskint.h"

extern const char* const ResumeFileName;  // "ParamTorvex"
// Where the resume file of a resumed run goes once the run starts to change
// the carried numbers: from then on their files no longer hold what it
// describes, so a run killed before its next stop must not be continued.
extern const char* const StaleResumeFileName;  // "ParamTorvex.stale"
// The checksums of the resume state (the digest of each of the 15 lines and
// the residues of the files of PP and QQ), written and renamed with it.
extern const char* const ResumeSumsFileName;  // "ParamTorvex.sums"

// Writes the 15 lines from RunParameters and the arguments into a new file
// and puts it in place of an earlier one in one step (a rename), so that a
// run killed meanwhile leaves either the earlier file or the new one, whole.
void WriteResumeFile(double totalSeconds, const DiskPiState& state);

// Returns null when there is no resume file. A resume file set aside by a run
// that was stopped before it saved its state again is refused. Otherwise checks all 15 lines
// (values within what the dialogue allows, the stage and records consistent
// with the digit count, the files of "PP" and "QQ" present and long enough),
// fills RunParameters and SeriesFormula, sets previousSeconds and returns the
// file positioned after line 8. A file that fails is refused: the message
// names the line and the process ends with a non-zero status.
FILE* OpenResumeFile(double& previousSeconds);

// Lines 9 to 15 of a file opened by OpenResumeFile: the stage code and the
// _N, _Offset and _FileStart of the two records; closes the file. From then
// on, the first change to a file of "PP" or "QQ" sets the resume file aside
// (to StaleResumeFileName) before it happens.
DiskPiState ReadResumeState(FILE* stream);

// Removes the resume file of a computation that has finished, wherever it is.
void RemoveResumeFile();

// Prints the summary of the computation that a resume file continues.
void PrintResumeSummary(double previousSeconds);
