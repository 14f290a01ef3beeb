#include "runtime/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/parallel.h"
#include "support/e2e.h"

namespace {

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text << "\n";
}

}  // namespace

TEST(CgroupCpuQuota, SmallestLimitOfTheGroupAndItsAncestorsRoundedUp) {
  TempFolder root;
  const std::filesystem::path fs = root.path();
  // v2: the group allows 1.5 CPUs, its parent none, the root 6.
  WriteFile(fs / "v2/job/step/cpu.max", "150000 100000");
  WriteFile(fs / "v2/job/cpu.max", "max 100000");
  WriteFile(fs / "v2/cpu.max", "600000 100000");
  // v1, cpu mounted with cpuacct: no quota (-1) on the group, 4 above it.
  WriteFile(fs / "v1/cpu,cpuacct/a/b/cpu.cfs_quota_us", "-1");
  WriteFile(fs / "v1/cpu,cpuacct/a/b/cpu.cfs_period_us", "100000");
  WriteFile(fs / "v1/cpu,cpuacct/a/cpu.cfs_quota_us", "400000");
  WriteFile(fs / "v1/cpu,cpuacct/a/cpu.cfs_period_us", "100000");
  // A container sees a group path that its own mount does not hold.
  WriteFile(fs / "inside/cpu.max", "250000 100000");
  WriteFile(fs / "none/cpu.max", "max 100000");

  struct Case { std::string folder, cgroup; std::optional<int32_t> expected; };
  for (const Case& c : {Case{"v2", "0::/job/step\n", 2},
                        Case{"v2", "0::/job\n", 6},
                        Case{"v1", "4:memory:/a/b\n3:cpu,cpuacct:/a/b\n", 4},
                        Case{"v1", "4:memory:/a/b\n", std::nullopt},
                        Case{"inside", "0::/far/away/group\n", 3},
                        Case{"none", "0::/\n", std::nullopt},
                        Case{"missing", "0::/x\n", std::nullopt},
                        Case{"v2", "garbage\n", std::nullopt}})
    EXPECT_EQ(CgroupCpuQuota(c.cgroup, (fs / c.folder).string()), c.expected) << c.folder << " " << c.cgroup;
}

TEST(ThreadCount, EnvironmentValues) {
  struct Case { const char* text; std::optional<int32_t> expected; };
  for (Case c : {Case{"1", 1}, Case{"8", 8}, Case{"015", 15}, Case{"1024", 1024}, Case{"0", std::nullopt},
                 Case{"", std::nullopt}, Case{"-2", std::nullopt}, Case{"3x", std::nullopt},
                 Case{" 4", std::nullopt}, Case{"1025", std::nullopt}, Case{"99999999999", std::nullopt},
                 Case{"2.5", std::nullopt}})
    EXPECT_EQ(ParseThreadCount(c.text), c.expected) << c.text;
}

TEST(ThreadCount, DefaultIsTheCpusThisProcessMayUse) {
  ASSERT_EQ(unsetenv("TORVEX_THREADS"), 0);
  ASSERT_TRUE(InitThreadCount());
  EXPECT_EQ(ThreadCount(), AvailableCpuCount());
  EXPECT_LE(AvailableCpuCount(), AffinityCpuCount());
  ASSERT_EQ(setenv("TORVEX_THREADS", "3", 1), 0);
  ASSERT_TRUE(InitThreadCount());
  EXPECT_EQ(ThreadCount(), 3);
  ASSERT_EQ(setenv("TORVEX_THREADS", "many", 1), 0);
  EXPECT_FALSE(InitThreadCount());
  EXPECT_EQ(ThreadCount(), 3);
  ASSERT_EQ(unsetenv("TORVEX_THREADS"), 0);
}

TEST(ThreadCount, ProgramRefusesAnInvalidValueBeforeAnything) {
  TempFolder folder;
  RunResult r = RunTorvex(folder, "", 30, "export TORVEX_THREADS=0");
  EXPECT_EQ(r.status, 3);
  // Standard error is part of the output: the message and nothing of the dialogue.
  EXPECT_EQ(r.output, "TORVEX_THREADS must be a whole number from 1 to 1024, not \"0\"\n");
  EXPECT_FALSE(folder.Exists("pi.txt"));
}

// The blocks depend on the data only; every thread count sees the same ones,
// each once, also from inside nested parallel work.
TEST(Parallel, SameBlocksForEveryThreadCountAndNesting) {
  std::set<std::pair<int64_t, int64_t>> reference;
  for (int64_t k = 0; k < 1000; k += 7) reference.insert({3 + k, std::min<int64_t>(1003, 3 + k + 7)});
  for (int32_t threads : {1, 2, 3, 8}) {
    SetThreadCount(threads);
    std::mutex lock;
    std::set<std::pair<int64_t, int64_t>> outer, inner;
    std::atomic<int64_t> covered{0};
    auto record = [&](std::set<std::pair<int64_t, int64_t>>& into) {
      ParallelBlocks(3, 1003, 7, [&](int64_t first, int64_t last) {
        covered += last - first;
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_TRUE(into.insert({first, last}).second);
      });
    };
    ParallelInvoke([&] { record(outer); }, [&] { record(inner); });
    EXPECT_EQ(outer, reference) << threads;
    EXPECT_EQ(inner, reference) << threads;
    EXPECT_EQ(covered.load(), 2000) << threads;
  }
  SetThreadCount(AvailableCpuCount());
}

namespace {
// Pairs entered and not yet left on this thread.
thread_local int OpenPairs = 0;

// The ranges of a recursion through ParallelInvokeOpen; each leaf runs a
// pair of its own, a slow part of parallel blocks and a quick one. A leaf that starts on a
// thread inside another leaf's pair was taken up by that pair's wait.
void Ranges(int64_t first, int64_t count, std::atomic<int64_t>& sum, std::atomic<int>& takenByAWait) {
  if (count == 1) {
    if (OpenPairs > 0) takenByAWait++;
    OpenPairs++;
    int64_t slow = 0, quick = 0;
    ParallelInvoke(
        [&] {
          ParallelBlocks(0, 8, 1, [&](int64_t, int64_t) { std::this_thread::sleep_for(std::chrono::microseconds(100)); });
          slow = 3 * first;
        },
        [&] { quick = first; });
    OpenPairs--;
    sum += slow + quick;
    return;
  }
  ParallelInvokeOpen([&] { Ranges(first, count / 2, sum, takenByAWait); },
                     [&] { Ranges(first + count / 2, count - count / 2, sum, takenByAWait); });
}
}  // namespace

// A thread waiting for the two parts of ParallelInvoke runs only their own
// work, never another range of the recursion around it: that range would
// hold up whatever waits for the pair. Every part still runs once.
TEST(Parallel, AWaitingPairTakesOnlyItsOwnWork) {
  for (int32_t threads : {1, 2, 3, 8}) {
    SetThreadCount(threads);
    std::atomic<int64_t> sum{0};
    std::atomic<int> taken{0};
    Ranges(0, 256, sum, taken);
    EXPECT_EQ(sum.load(), 4 * (255 * 256 / 2)) << threads;
#if !defined(TORVEX_OPENMP_SCHEDULER)
    // The thread-sanitizer build's scheduler (OpenMP) has no way to keep a
    // waiting thread to the tasks of its own pair.
    EXPECT_EQ(taken.load(), 0) << threads;
#endif
  }
  SetThreadCount(AvailableCpuCount());
}
