// The one place that names the scheduler. Passes cut their work into blocks
// by the size of the data, never by the thread count, so that every thread
// count computes the same operations on the same blocks and the results are
// bit-identical; the scheduler only decides which thread runs a block.
//
// oneTBB's work stealing runs nested parallelism (the two halves of a
// binary splitting, each running parallel passes of its products) best of
// the schedulers measured (bench/scheduler_shape.sh). The ThreadSanitizer
// build uses OpenMP instead: the Debian oneTBB library is not instrumented,
// so its hand-offs look like races, while LLVM's OpenMP runtime tells the
// sanitizer its synchronisation; the blocks and their order are the same.
//
// A body that holds scratch must not start parallel work itself: a thread
// waiting for nested work may run another block meanwhile.
#pragma once
#include <cstdint>
#include <utility>

#include "runtime/threads.h"

#if defined(TORVEX_OPENMP_SCHEDULER)
#include <omp.h>
#else
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#endif

// Applies the thread count to the scheduler (called by SetThreadCount).
void LimitSchedulerThreads(int32_t threads);

#if defined(TORVEX_OPENMP_SCHEDULER)
// Whether the calling thread is a member of a team of ours (every member
// marks itself while its team runs). Until a team is made, the OpenMP
// runtime is not asked anything, so that it starts only when work is
// shared: a process that forks (as death tests do) before that exits
// cleanly under the sanitizer's OpenMP tool. The nested work of a team runs
// as its tasks; another thread of the program, outside every team, makes a
// team of its own.
inline thread_local bool InOurOpenMPTeam = false;
inline bool InOpenMPTeam() { return InOurOpenMPTeam; }

#else
// The arena of ThreadCount() slots that every parallel pass runs in.
tbb::task_arena& SchedulerArena();
#endif

// The slot of the calling thread among the ThreadCount() that run parallel
// passes, 0 .. ThreadCount() - 1 (0 outside them): a pass's block takes
// the scratch of its slot, which no other running block holds.
inline int32_t WorkerIndex() {
#if defined(TORVEX_OPENMP_SCHEDULER)
  return InOpenMPTeam() ? omp_get_thread_num() : 0;
#else
  const int i = tbb::this_task_arena::current_thread_index();
  return i < 0 ? 0 : i;
#endif
}

// body(first, last) for the blocks [begin + k*block, min(end, begin + (k+1)*block)),
// possibly at once; returns when all are done. A thread that waits for the
// last blocks runs only blocks of this pass (and work they start), never
// another task, which could keep the pass, and all that waits for it,
// open long after its blocks are done.
template <typename Body>
void ParallelBlocks(int64_t begin, int64_t end, int64_t block, Body&& body) {
  if (end <= begin) return;
  if (block < 1) block = 1;
  const int64_t count = (end - begin + block - 1) / block;
  auto run = [&](int64_t k) {
    const int64_t first = begin + k * block;
    body(first, first + block < end ? first + block : end);
  };
  if (count == 1 || ThreadCount() == 1) {
    for (int64_t k = 0; k < count; k++) run(k);
    return;
  }
#if defined(TORVEX_OPENMP_SCHEDULER)
  // One task per block; a team first when none runs yet.
  if (InOpenMPTeam()) {
#pragma omp taskloop grainsize(1)
    for (int64_t k = 0; k < count; k++) run(k);
  } else {
#pragma omp parallel num_threads(ThreadCount())
    {
      InOurOpenMPTeam = true;
#pragma omp single
#pragma omp taskloop grainsize(1)
      for (int64_t k = 0; k < count; k++) run(k);
      InOurOpenMPTeam = false;
    }
  }
#else
  SchedulerArena().execute([&] {
    tbb::this_task_arena::isolate([&] {
      tbb::parallel_for(tbb::blocked_range<int64_t>(0, count, 1),
                        [&](const tbb::blocked_range<int64_t>& r) {
                          for (int64_t k = r.begin(); k < r.end(); k++) run(k);
                        },
                        tbb::simple_partitioner());
    });
  });
#endif
}

// body(i) for i in [0, n), possibly at once.
template <typename Body>
void ParallelFor(int64_t n, Body&& body) {
  ParallelBlocks(0, n, 1, [&](int64_t first, int64_t) { body(first); });
}

#if defined(TORVEX_OPENMP_SCHEDULER)
template <typename F, typename G>
void InvokeTasks(F& f, G& g) {
#pragma omp task shared(f)
  f();
  g();
#pragma omp taskwait
}
#endif

namespace parallel_detail {
// f and g, possibly at once; a thread that waits for them takes only their
// own work when `isolated`, else any block or task of the computation
// (OpenMP, the thread-sanitizer build's scheduler, cannot isolate a wait).
template <typename F, typename G>
void Invoke(F& f, G& g, bool isolated) {
  if (ThreadCount() == 1) {
    f();
    g();
    return;
  }
#if defined(TORVEX_OPENMP_SCHEDULER)
  (void)isolated;
  if (InOpenMPTeam()) {
    InvokeTasks(f, g);
  } else {
#pragma omp parallel num_threads(ThreadCount())
    {
      InOurOpenMPTeam = true;
#pragma omp single
      InvokeTasks(f, g);
      InOurOpenMPTeam = false;
    }
  }
#else
  auto both = [&] {
    tbb::task_group group;
    group.run([&] { f(); });
    g();
    group.wait();
  };
  SchedulerArena().execute([&] {
    if (isolated)
      tbb::this_task_arena::isolate(both);
    else
      both();
  });
#endif
}
}  // namespace parallel_detail

// Runs f and g, possibly at once; returns when both are done. While the
// calling thread waits for the other one it runs only work that f and g
// started (as a thread waiting for a pass's blocks only runs blocks of that
// pass): had it taken an unrelated long task, f and g would end only with
// that task, and whatever waits for them, such as the merge above two
// halves, would wait that long too.
template <typename F, typename G>
void ParallelInvoke(F&& f, G&& g) {
  parallel_detail::Invoke(f, g, true);
}

// The same for the halves of a recursion whose parts are of one kind (the
// ranges of a binary splitting): the waiting thread may take any other
// part meanwhile, which keeps every thread busy while parts remain.
template <typename F, typename G>
void ParallelInvokeOpen(F&& f, G&& g) {
  parallel_detail::Invoke(f, g, false);
}
