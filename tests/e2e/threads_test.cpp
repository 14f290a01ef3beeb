// Whole runs through the real binary with 1, 2, 3 and 8 threads write the
// same files, byte for byte, apart from the dates and times, the memory
// estimate (which counts what the threads hold) and the thread count of the
// run report (only there with more than one); and the digits are right.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/digits.h"
#include "support/e2e.h"

namespace {

// Every line of a result or information file but those that differ from run
// to run; binary files whole. The thread count's line counts in threadLines.
std::string Comparable(const std::string& name, const std::string& content, std::vector<std::string>& threadLines) {
  if (name.find(".txt") == std::string::npos) return content;
  std::istringstream lines(content);
  std::string line, kept;
  for (; std::getline(lines, line);) {
    if (line.starts_with("Threads : ")) {
      threadLines.push_back(line);
      continue;
    }
    const bool varies = line.starts_with("Start : ") || line.starts_with("End   : ") ||
                        line.starts_with("Duration : ") || line.find(" time : ") != std::string::npos ||
                        line.starts_with("Physical memory used : ");
    kept += varies ? "-\n" : line + "\n";
  }
  return kept;
}

std::map<std::string, std::string> FilesAfter(const std::string& input, int32_t threads, std::string* digits) {
  std::vector<std::string> threadLines;
  TempFolder folder;
  RunResult run = RunTorvex(folder, input, 120, "export TORVEX_THREADS=" + std::to_string(threads));
  EXPECT_EQ(run.status, 0) << threads << " threads\n" << run.output;
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    const std::string name = entry.path().filename().string();
    files[name] = Comparable(name, folder.Read(name), threadLines);
    if (name == "pi.txt" || name == "sqrt2.txt") *digits = DigitsOfResultFile(folder.Read(name));
  }
  // One run information block, which names the threads only when there are more than one.
  const std::vector<std::string> expected =
      threads == 1 ? std::vector<std::string>{} : std::vector<std::string>{"Threads : " + std::to_string(threads)};
  EXPECT_EQ(threadLines, expected) << threads << " threads";
  return files;
}

}  // namespace

TEST(ThreadsEndToEnd, SameFilesForEveryThreadCount) {
  struct Case { const char* what; const char* input; bool pi; };
  for (Case c : {Case{"pi, standard mode", "0\n0\n100000\n1024\n0\n", true},
                 Case{"pi by Ramanujan, basic disk mode", "1\n1\n60000\n4\n0\n0\n", true},
                 // Blocks of the streamed passes long enough for the threads to share.
                 Case{"pi, basic disk mode, long blocks", "0\n1\n2000000\n512\n0\n0\n", true},
                 Case{"pi, advanced disk mode", "0\n2\n60000\n4\n0\n0\n", true},
                 // Transforms of 16 k elements: their column and row blocks run on the threads.
                 Case{"pi, advanced disk mode, long transforms", "0\n2\n300000\n8\n0\n0\n", true},
                 Case{"pi, compressed", "0\n0\n50000\n16\n1\n", false},
                 Case{"sqrt(2), standard mode", "2\n0\n100000\n1024\n0\n", false}}) {
    std::string digits;
    const auto reference = FilesAfter(c.input, 1, &digits);
    EXPECT_GE(reference.size(), 1u) << c.what;
    if (c.pi) {
      EXPECT_GE(digits.size(), 60000u) << c.what;
      EXPECT_TRUE(digits == ReferencePiDigits(int64_t(digits.size()))) << c.what;
    }
    for (int32_t threads : {2, 3, 8}) {
      std::string other;
      EXPECT_TRUE(FilesAfter(c.input, threads, &other) == reference) << c.what << ", " << threads << " threads";
    }
  }
}
