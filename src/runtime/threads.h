// How many threads the computation uses: by default the CPUs this process
// may run on (its affinity mask, lowered by a cgroup CPU quota where one is
// set), not the machine's total; TORVEX_THREADS in the environment overrides
// it, and the command line may set it before a run. One thread runs every
// pass in the calling thread, exactly as a build without threads would.
// Owns: the process-wide thread count and the scheduler limit that goes with it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

// Largest thread count accepted from the environment or the command line.
constexpr int32_t MaxThreadCount = 1024;

// CPUs in this process's affinity mask (at least 1).
int32_t AffinityCpuCount();

// The CPU quota of the cgroups that /proc/self/cgroup (its text given) names,
// read below fsRoot (normally /sys/fs/cgroup), in whole CPUs rounded up: the
// smallest over the process's group and its ancestors, v2 `cpu.max` or v1
// `cpu.cfs_quota_us` / `cpu.cfs_period_us`. Empty when no quota is set.
std::optional<int32_t> CgroupCpuQuota(const std::string& procSelfCgroup, const std::string& fsRoot);

// The affinity count, lowered to the cgroup quota of this process if any.
int32_t AvailableCpuCount();

// TORVEX_THREADS's value as a thread count: a whole number from 1 to
// MaxThreadCount with nothing around it; empty for anything else.
std::optional<int32_t> ParseThreadCount(const std::string& text);

// Sets the thread count from TORVEX_THREADS when it is set, else to
// AvailableCpuCount(). A value that is not a valid count is refused: false,
// with a line on standard error, and the count is left as it was.
bool InitThreadCount();

// The thread count in force; until something sets it, a valid TORVEX_THREADS
// or else AvailableCpuCount().
int32_t ThreadCount();

// Sets the thread count for every later parallel pass (1 .. MaxThreadCount).
// Called between computations, never while one runs.
void SetThreadCount(int32_t threads);
