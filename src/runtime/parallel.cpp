#include "runtime/parallel.h"

#include <memory>

#if defined(TORVEX_OPENMP_SCHEDULER)

// Every team is made with num_threads(ThreadCount()).
void LimitSchedulerThreads(int32_t) {}

#else
#include <tbb/global_control.h>

namespace {
// Replaced only between computations (SetThreadCount), never while a pass runs.
std::unique_ptr<tbb::global_control> Limit;
std::unique_ptr<tbb::task_arena> Arena;
}  // namespace

void LimitSchedulerThreads(int32_t threads) {
  // The limit lets the arena have more threads than CPUs when asked to, so
  // that a test of 8 threads runs 8 on a machine of 2.
  Arena.reset();
  Limit.reset();
  Limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, size_t(threads));
  Arena = std::make_unique<tbb::task_arena>(threads);
}

tbb::task_arena& SchedulerArena() {
  if (!Arena) LimitSchedulerThreads(ThreadCount());
  return *Arena;
}

#endif
