#include "runtime/progress.h"

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/runtime.h"

namespace {
const char* const PhaseNames[RunPhaseCount] = {"set-up", "series", "division", "inverse square root",
                                               "final product", "square root", "square check",
                                               "known digits", "output", "second series"};

struct Record {
  std::mutex lock;
  ProgressModel model;
  bool started = false;
  RunPhase phase = RunPhase::SetUp;
  double phaseStart = 0;  // GetSeconds() when the current phase began
  double seconds[RunPhaseCount] = {};
  bool reached[RunPhaseCount] = {};
  double stepFraction = 0;  // of the current phase
  // The first report fixes where this run started (a resumed run starts
  // late in the work) and when: the speed is measured from there.
  bool anchored = false;
  double anchorDone = 0, anchorTime = 0;
  double startTime = 0;
  // Display.
  ProgressDisplay display = ProgressDisplay::None;
  FILE* out = nullptr;
  bool stop = false;
  double lastLine = -1e9;  // GetSeconds() of the last line drawn
  std::condition_variable wake;
  std::thread drawer;
  size_t drawnWidth = 0;
  // The estimate at every report, to see afterwards how good it was.
  std::vector<EstimateSample> samples;
};

Record& State() {
  static Record record;
  return record;
}

std::atomic<int> ExitStatus{FatalExitStatus};

// Share of the run done: the phases before the current one, and the part of
// the current one its steps say. The series' steps grow: each merges with
// accumulated numbers that lengthen from step to step, so the work after a
// fraction f of its terms is a f + (1 - a) f^2.
double DoneLocked(const Record& r) {
  double done = 0;
  for (int i = 0; i < int(r.phase); i++) done += r.model.share[i];
  double f = r.stepFraction;
  if (r.phase == RunPhase::Series) {
    double a = r.model.seriesSplitShare;
    f = a * f + (1 - a) * f * f;
  }
  done += r.model.share[int(r.phase)] * f;
  return std::min(done, 1.0);
}

ProgressEstimate EstimateLocked(Record& r, double now) {
  ProgressEstimate e;
  e.phase = r.phase;
  e.elapsed = now - r.startTime;
  e.done = DoneLocked(r);
  double priorLeft = r.model.expectedSeconds * (1 - e.done);
  double measured = e.done - r.anchorDone;
  double spent = now - r.anchorTime;
  if (r.anchored && measured > 0 && spent > 0) {
    // The measured speed takes over from the model's once a few percent of
    // the run have gone by.
    double left = (1 - e.done) * spent / measured;
    double weight = std::min(1.0, measured / 0.05);
    e.left = weight * left + (1 - weight) * priorLeft;
  } else {
    e.left = priorLeft;
  }
  return e;
}

// The time of the current phase so far goes to its total.
void ClosePhase(Record& r) {
  double now = GetSeconds();
  r.seconds[int(r.phase)] += now - r.phaseStart;
  r.phaseStart = now;
}

double RecordedLocked(const Record& r) {
  double total = 0;
  for (double s : r.seconds) total += s;
  return total;
}

void Sample(Record& r) {
  double now = GetSeconds();
  ProgressEstimate e = EstimateLocked(r, now);
  if (r.samples.size() < 100000) r.samples.push_back({e.elapsed, e.left});
}

void Anchor(Record& r) {
  if (!r.anchored) {
    r.anchored = true;
    r.anchorDone = DoneLocked(r);
    r.anchorTime = GetSeconds();
  }
}

std::string LineText(const ProgressEstimate& e) {
  char text[160];
  std::snprintf(text, sizeof text, "%s  %3.0f%%  %s elapsed, about %s left", RunPhaseName(e.phase), e.done * 100,
                ClockText(e.elapsed).c_str(), ClockText(e.left).c_str());
  return text;
}

void Draw(Record& r) {
  ProgressEstimate e = EstimateLocked(r, GetSeconds());
  std::string text = LineText(e);
  if (r.display == ProgressDisplay::Terminal) {
    // Rewritten in place; a shorter line clears what the longer one left.
    std::string padded = text;
    if (padded.size() < r.drawnWidth) padded.append(r.drawnWidth - padded.size(), ' ');
    std::fprintf(r.out, "\r%s", padded.c_str());
    r.drawnWidth = text.size();
  } else {
    std::fprintf(r.out, "%s\n", text.c_str());
    r.lastLine = GetSeconds();
  }
  std::fflush(r.out);
}

void DrawLoop() {
  Record& r = State();
  std::unique_lock<std::mutex> hold(r.lock);
  const bool terminal = r.display == ProgressDisplay::Terminal;
  while (!r.stop) {
    // On a terminal a few times a second; else a line when 10 seconds have
    // passed since the last one (a phase's line counts).
    if (terminal || GetSeconds() - r.lastLine >= 10) Draw(r);
    r.wake.wait_for(hold, std::chrono::milliseconds(terminal ? 200 : 1000));
  }
}
}  // namespace

const char* RunPhaseName(RunPhase phase) {
  int i = int(phase);
  return i >= 0 && i < RunPhaseCount ? PhaseNames[i] : "?";
}

void ReportProgressPhase(RunPhase phase) {
  Record& r = State();
  std::lock_guard<std::mutex> hold(r.lock);
  if (!r.started) return;
  ClosePhase(r);
  r.phase = phase;
  r.reached[int(phase)] = true;
  r.stepFraction = 0;
  if (phase != RunPhase::SetUp) Anchor(r);
  Sample(r);
  // Each phase gets its line, however short it is; on a terminal the
  // drawing thread shows the new phase at its next turn.
  if (r.display == ProgressDisplay::Lines) Draw(r);
}

void ReportProgressSteps(int64_t done, int64_t total) {
  Record& r = State();
  std::lock_guard<std::mutex> hold(r.lock);
  if (!r.started || total <= 0) return;
  r.stepFraction = std::clamp(double(done) / double(total), 0.0, 1.0);
  Anchor(r);
  Sample(r);
}

bool PhaseReached(RunPhase phase) {
  Record& r = State();
  std::lock_guard<std::mutex> hold(r.lock);
  return r.reached[int(phase)];
}

double PhaseSeconds(RunPhase phase) {
  Record& r = State();
  std::lock_guard<std::mutex> hold(r.lock);
  double s = r.seconds[int(phase)];
  if (r.started && phase == r.phase) s += GetSeconds() - r.phaseStart;
  return s;
}

void StartProgress(const ProgressModel& model, ProgressDisplay display, FILE* out) {
  Record& r = State();
  std::lock_guard<std::mutex> hold(r.lock);
  r.model = model;
  r.started = true;
  r.phase = RunPhase::SetUp;
  r.startTime = r.phaseStart = GetSeconds();
  std::fill(std::begin(r.seconds), std::end(r.seconds), 0.0);
  std::fill(std::begin(r.reached), std::end(r.reached), false);
  r.reached[int(RunPhase::SetUp)] = true;
  r.anchored = false;
  r.samples.clear();
  r.lastLine = -1e9;
  r.display = display;
  r.out = out;
  r.stop = false;
  if (display != ProgressDisplay::None) {
    // A run that ends the process (a refusal, a fatal error) stops the
    // drawing first: a thread still running at the end would abort it.
    static const bool stopsAtExit = std::atexit([] { StopProgress(); }) == 0;
    (void)stopsAtExit;
    r.drawer = std::thread(DrawLoop);
  }
}

void StopProgress() {
  Record& r = State();
  {
    std::lock_guard<std::mutex> hold(r.lock);
    if (!r.started) return;
    ClosePhase(r);
    r.started = false;
    r.stop = true;
    r.wake.notify_all();
  }
  if (r.drawer.joinable()) r.drawer.join();
  if (r.display == ProgressDisplay::Terminal && r.drawnWidth > 0) {
    std::fprintf(r.out, "\r%*s\r", int(r.drawnWidth), "");
    std::fflush(r.out);
  }
  r.display = ProgressDisplay::None;
  r.drawnWidth = 0;
}

EstimateSample EstimateAt(double fraction) {
  Record& r = State();
  std::lock_guard<std::mutex> hold(r.lock);
  const double total = RecordedLocked(r);
  EstimateSample found{-1, 0};
  for (const EstimateSample& s : r.samples)
    if (s.elapsed <= fraction * total) found = s;
  return found;
}

double RecordedSeconds() {
  Record& r = State();
  std::lock_guard<std::mutex> hold(r.lock);
  return RecordedLocked(r);
}

ProgressEstimate CurrentProgress() {
  Record& r = State();
  std::lock_guard<std::mutex> hold(r.lock);
  return EstimateLocked(r, GetSeconds());
}

std::string ClockText(double seconds) {
  long s = long(std::max(0.0, std::round(seconds)));
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

void NoteExitStatus(int status) { ExitStatus = status; }
int NotedExitStatus() { return ExitStatus; }
