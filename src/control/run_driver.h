// The whole run: banner, resume file or dialogue, set-up, dispatch to a
// computation, run report, output, verification message and clean-up. The
// dialogue and the command line fill RunParameters each in their own way and
// then go through the same set-up, computation, report and output.
#pragma once
#include <cstdint>
#include <cstdio>

#include "runtime/exit_status.h"

struct RunEngineRecord;

// How one run is carried out beyond RunParameters.
struct RunRequest {
  double threshold = 0;        // seconds; 0 a single run, -1 stop after the series
  FILE* resume = nullptr;      // an open resume file after its line 8, or null
  bool resumed = false;        // the run continues a computation (its resume file goes at the end)
  double previousSeconds = 0;  // time of the earlier runs
  FILE* console = stdout;      // the run's own messages
};

// What a run did, for a summary.
struct RunReport {
  int status = 0;
  bool finished = false;  // false: stopped at its threshold, the resume file written
  double duration = 0;    // this run, seconds
  double total = 0;       // with the earlier runs
  bool knownDigitsChecked = false, knownDigitsOk = false;  // pi: known limbs at fixed places
  bool squareChecked = false, squareOk = false;            // sqrt(2): the square of the result
  bool stageChecksOk = true;  // pi: the checks of the series and of the stages after it
};

// Fills RunParameters from the console, and writes nothing: the run driver
// creates the result file once the last question is answered. Ends the
// process with RefusedStatus when the input ends or is not a number.
void AskRunParameters();
// Whether the mode of RunParameters can compute its digits with an FFT size
// (in elements): the advanced mode's products need enough NTT primes.
bool FftSizeCanWork(int32_t fftSize);
// Takes the work folder's lock (refusing the run when another holds it) and
// has a fatal error remove the scratch files.
void PrepareWorkFolder();
// Refuses a disk-mode run on a disk clearly too small, then creates the
// result file with the run header from RunParameters.
void PrepareResultFile();
// Ends the process with RefusedStatus when the result file cannot take the
// report of a resumed run.
void CheckResultFileWritable();
// InitStandardMode or InitDiskModes of engine for RunParameters.
void InitEngines(RunEngineRecord& engine);
// The timed computation on engine (set up by InitEngines), its report in the
// result file and on the console, the check and the output. Returns the exit
// status (also in report).
int ExecuteRun(RunEngineRecord& engine, const RunRequest& request, RunReport& report);
// Returns the exit status of the process: 0 only when the run did what was asked.
int RunDriver();
