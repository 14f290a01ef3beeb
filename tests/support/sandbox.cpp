/*
 * Runs the real binary in a temporary folder nested in another, and lets a test prepare, read and
 * compare what lies in both. Run feeds input and collects output through files beside the run
 * folder, polls the child until it ends, and disturbs or kills it on the way. Outside leaves those
 * files out, so what it lists came from elsewhere. The destructor removes the whole tree.
 */
#include "support/sandbox.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {
const char* const InputName = ".stdin";
const char* const OutputName = ".stdout";
}  // namespace

Sandbox::Sandbox() {
  std::string pattern = (fs::temp_directory_path() / "torvex-hardening-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the pattern then holds the real folder name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  outer_ = pattern;
  run_ = outer_ + "/run";
  if (mkdir(run_.c_str(), 0755) != 0) throw std::runtime_error("mkdir failed");
}

Sandbox::~Sandbox() {
  std::error_code ignored;
  // With an error code, a failed removal is ignored instead of throwing out of the destructor.
  fs::remove_all(outer_, ignored);
}

// A file that cannot be opened reads as an empty string; Exists tells it from an empty file.
std::string Sandbox::Read(const std::string& name) const {
  std::ifstream in(File(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Sandbox::Write(const std::string& name, const std::string& content) const {
  std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
  out << content;
}

bool Sandbox::Exists(const std::string& name) const {
  std::error_code ignored;
  // The status of the link itself is taken, so a dangling symbolic link still counts as existing.
  return fs::exists(fs::symlink_status(File(name), ignored));
}

void Sandbox::Remove(const std::string& name) const {
  std::error_code ignored;
  fs::remove_all(File(name), ignored);
}

std::vector<std::string> Sandbox::Files() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(run_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> Sandbox::Contents() const {
  std::map<std::string, std::string> contents;
  for (const std::string& name : Files())
    if (fs::is_regular_file(File(name))) contents[name] = Read(name);
  return contents;
}

void Sandbox::Restore(const std::map<std::string, std::string>& contents) const {
  // Everything goes first, folders included, so files made since the snapshot do not survive.
  // Contents records regular files only, so folders do not come back.
  for (const std::string& name : Files()) Remove(name);
  for (const auto& [name, content] : contents) Write(name, content);
}

std::vector<std::string> Sandbox::Outside() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(outer_)) {
    std::string name = entry.path().filename().string();
    if (name != "run" && name != InputName && name != OutputName) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

Outcome Sandbox::Run(const std::string& input, int limitSeconds, const std::string& setup,
                     const Disturbance& disturbance) const {
  const std::string inputFile = outer_ + "/" + InputName, outputFile = outer_ + "/" + OutputName;
  {
    // The inner scope closes the file, and so flushes it, before the child opens it.
    std::ofstream in(inputFile, std::ios::binary | std::ios::trunc);
    in << input;
  }
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = open(inputFile.c_str(), O_RDONLY);
    int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Exit status 120 means the child could not be set up, and 121 below that exec failed. _exit
    // skips the exit handlers and buffered streams copied from the test process.
    if (in < 0 || out < 0 || chdir(run_.c_str()) != 0) _exit(120);
    dup2(in, 0);
    // Both streams share one open file and its offset, so their output interleaves instead of
    // overwriting.
    dup2(out, 1);
    dup2(out, 2);
    close(in);
    close(out);
    // One thread, whose memory estimates the checks compare; a setup may
    // export another count.
    setenv("TORVEX_THREADS", "1", 1);
    if (setup.empty()) {
      execl(TORVEX_BINARY, TORVEX_BINARY, static_cast<char*>(nullptr));
    } else {
      // exec makes the binary take over the shell's process, so a kill on pid reaches the binary
      // itself. When the setup fails, && keeps the binary from starting and the shell's status is
      // reported.
      std::string command = setup + " && exec '" TORVEX_BINARY "'";
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    }
    _exit(121);
  }
  Outcome outcome;
  bool disturbed = false;
  int raw = 0;
  for (;;) {
    // The wait does not block, so the loop can watch the clock. Until it succeeds the child is not
    // reaped, and pid cannot pass to another process.
    pid_t done = waitpid(pid, &raw, WNOHANG);
    if (done == pid) break;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Happens at most once, and not at all if the run ends first. act runs on this thread, so the
    // time limit is not checked until it returns.
    if (!disturbed && disturbance.afterMs >= 0 && elapsed * 1000 >= disturbance.afterMs) {
      disturbed = true;
      if (disturbance.kill) kill(pid, SIGKILL);
      if (disturbance.act) disturbance.act();
    }
    if (elapsed > limitSeconds) {
      outcome.timedOut = true;
      kill(pid, SIGKILL);
      // This blocking wait reaps the killed child and fills raw, so a timed-out run normally
      // reports 128 + 9 = 137.
      waitpid(pid, &raw, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (WIFEXITED(raw)) outcome.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) outcome.status = 128 + WTERMSIG(raw);
  std::ifstream out(outputFile, std::ios::binary);
  std::stringstream s;
  s << out.rdbuf();
  outcome.output = s.str();
  return outcome;
}

// Empty lines are kept, and a last line counts with or without its line end, so
// JoinLines(Lines("a")) gives "a\n".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}
