// Progress of a run: the drivers say where they are (the phase, and the
// steps of the series), the command line shows it on standard error with the
// share of the whole run done and an estimate of the time left, and its
// summary takes the time of each phase from here. The console is one for the
// process, so is this record; the dialogue never turns the display on and
// prints exactly what it always did.
// Owns: the phase record and the display thread.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

enum class RunPhase : int {
  SetUp,         // engines, tables, the result header
  Series,        // binary splitting of the series, step by step
  Division,      // reciprocal of the series' sum
  InvSqrt,       // inverse square root of the series' constant
  FinalProduct,  // the last large product
  Root,          // sqrt(2): the Newton iteration
  Square,        // sqrt(2): the square that checks it
  Check,         // pi: the known digits
  Output,        // digits written, as text or compressed
  SecondSeries,  // the whole computation again with the other series, and the comparison
  Count
};
constexpr int RunPhaseCount = int(RunPhase::Count);
// "series", "division", ... as the summary and the display name them.
const char* RunPhaseName(RunPhase phase);

// Called by the drivers and the run path; cheap, and silent unless a display runs.
void ReportProgressPhase(RunPhase phase);
// Within the current phase: done of total units (the series reports its
// terms summed so far).
void ReportProgressSteps(int64_t done, int64_t total);

// Seconds spent in each phase since the record was started (0 for phases
// not reached; the clock counts milliseconds, so a short phase may show 0).
double PhaseSeconds(RunPhase phase);
bool PhaseReached(RunPhase phase);

// The share of the whole run each phase takes, and the time the whole run
// is expected to take before anything has been measured.
struct ProgressModel {
  double share[RunPhaseCount] = {};
  double seriesSplitShare = 1;  // of the series' work, the part that does not grow with the terms done
  double expectedSeconds = 0;
};

enum class ProgressDisplay { None, Terminal, Lines };
// Starts the record (and, unless None, a thread that draws on out): on a
// terminal one line rewritten in place at most five times a second, else a
// line at each phase and at most one every 10 seconds in between.
void StartProgress(const ProgressModel& model, ProgressDisplay display, FILE* out);
// Ends the display and clears its line; the phase record stays readable.
void StopProgress();

// The share of the run done (0 to 1) and the estimate of the seconds left
// from the model and the time so far, as the display shows them.
struct ProgressEstimate {
  double done = 0, elapsed = 0, left = 0;
  RunPhase phase = RunPhase::SetUp;
};
ProgressEstimate CurrentProgress();
// The estimate of the time left the last report before a fraction of the
// recorded run's time gave (elapsed -1 when there was none), and that time.
struct EstimateSample {
  double elapsed, left;
};
EstimateSample EstimateAt(double fraction);
double RecordedSeconds();
// "1:02:03" or "2:03".
std::string ClockText(double seconds);

// The exit status a process that ends now, inside the run, would have: set
// before each part that may end the process (refusals, fatal errors).
void NoteExitStatus(int status);
int NotedExitStatus();
