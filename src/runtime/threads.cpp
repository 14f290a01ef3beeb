#include "runtime/threads.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "runtime/parallel.h"

namespace {

// 0 until first asked or set.
std::atomic<int32_t> CurrentThreads{0};

std::optional<std::string> ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

std::optional<int64_t> ParseInteger(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0') return std::nullopt;
  return int64_t(v);
}

// Whole CPUs that quota microseconds per period allow, rounded up.
std::optional<int32_t> QuotaCpus(std::optional<int64_t> quota, std::optional<int64_t> period) {
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  return int32_t(std::min<int64_t>(MaxThreadCount, (*quota + *period - 1) / *period));
}

// The limit one cgroup folder sets: v2 "cpu.max" holds "QUOTA PERIOD" or
// "max PERIOD"; v1 keeps the two numbers in files of their own (-1: none).
std::optional<int32_t> FolderQuota(const std::string& folder) {
  if (auto line = ReadFirstLine(folder + "/cpu.max")) {
    std::istringstream words(*line);
    std::string quota, period;
    words >> quota >> period;
    return QuotaCpus(ParseInteger(quota), ParseInteger(period));
  }
  auto quota = ReadFirstLine(folder + "/cpu.cfs_quota_us");
  auto period = ReadFirstLine(folder + "/cpu.cfs_period_us");
  if (!quota || !period) return std::nullopt;
  return QuotaCpus(ParseInteger(*quota), ParseInteger(*period));
}

}  // namespace

int32_t AffinityCpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

std::optional<int32_t> CgroupCpuQuota(const std::string& procSelfCgroup, const std::string& fsRoot) {
  std::optional<int32_t> best;
  auto lower = [&best](std::optional<int32_t> q) {
    if (q && (!best || *q < *best)) best = q;
  };
  std::istringstream lines(procSelfCgroup);
  std::string line;
  while (std::getline(lines, line)) {
    // "ID:CONTROLLERS:PATH"; v2 has ID 0 and no controllers, v1 names "cpu"
    // among its comma-separated controllers and mounts them as one folder.
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    std::string mount;
    if (controllers.empty()) {
      mount = fsRoot;
    } else {
      std::istringstream names(controllers);
      std::string name;
      bool cpu = false;
      while (std::getline(names, name, ',')) cpu = cpu || name == "cpu";
      if (!cpu) continue;
      mount = fsRoot + "/" + controllers;
    }
    // Every ancestor's limit applies too; inside a container the path may
    // not exist below the mount, whose own folder is then the group's.
    while (true) {
      lower(FolderQuota(mount + path));
      if (path.empty() || path == "/") break;
      const size_t slash = path.find_last_of('/');
      path = slash == 0 || slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
  }
  return best;
}

int32_t AvailableCpuCount() {
  int32_t cpus = AffinityCpuCount();
  std::ifstream in("/proc/self/cgroup");
  std::stringstream text;
  text << in.rdbuf();
  if (auto quota = CgroupCpuQuota(text.str(), "/sys/fs/cgroup")) cpus = std::min(cpus, *quota);
  return std::max(1, cpus);
}

std::optional<int32_t> ParseThreadCount(const std::string& text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  const int32_t n = int32_t(std::stol(text));
  if (n < 1 || n > MaxThreadCount) return std::nullopt;
  return n;
}

bool InitThreadCount() {
  const char* text = std::getenv("TORVEX_THREADS");
  if (text == nullptr) {
    SetThreadCount(AvailableCpuCount());
    return true;
  }
  auto n = ParseThreadCount(text);
  if (!n) {
    std::fprintf(stderr, "TORVEX_THREADS must be a whole number from 1 to %d, not \"%s\"\n",
                 int(MaxThreadCount), text);
    return false;
  }
  SetThreadCount(*n);
  return true;
}

int32_t ThreadCount() {
  int32_t n = CurrentThreads.load(std::memory_order_relaxed);
  if (n == 0) {
    // Programs that never call InitThreadCount (tests, benchmarks) still
    // follow a valid TORVEX_THREADS.
    const char* text = std::getenv("TORVEX_THREADS");
    auto chosen = text != nullptr ? ParseThreadCount(text) : std::nullopt;
    n = chosen ? *chosen : AvailableCpuCount();
    SetThreadCount(n);
  }
  return n;
}

void SetThreadCount(int32_t threads) {
  threads = std::clamp<int32_t>(threads, 1, MaxThreadCount);
  CurrentThreads.store(threads, std::memory_order_relaxed);
  LimitSchedulerThreads(threads);
}
