// A folder for one run of the real binary inside a folder of its own, so
// that a test can see whether the run wrote anything outside its folder; the
// run can be disturbed while it goes (killed, its files removed) and is
// always ended after a time limit.
#pragma once
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

struct Outcome {
  int status = -1;       // exit status, or 128 + the signal that ended it
  std::string output;    // standard output and standard error
  double seconds = 0;    // wall-clock time of the run
  bool timedOut = false; // ended by the time limit
};

struct Disturbance {
  int afterMs = -1;                  // when; -1: never
  std::function<void()> act;         // what, while the run goes on
  bool kill = false;                 // or SIGKILL the run
};

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // The run folder, and a path in it.
  const std::string& Folder() const { return run_; }
  std::string File(const std::string& name) const { return run_ + "/" + name; }
  // A path beside the run folder: where a run must never write.
  std::string Beside(const std::string& name) const { return outer_ + "/" + name; }

  std::string Read(const std::string& name) const;
  void Write(const std::string& name, const std::string& content) const;
  bool Exists(const std::string& name) const;
  void Remove(const std::string& name) const;
  // Names in the run folder, sorted; and their contents (files only).
  std::vector<std::string> Files() const;
  std::map<std::string, std::string> Contents() const;
  void Restore(const std::map<std::string, std::string>& contents) const;
  // What lies beside the run folder that the runner did not put there.
  std::vector<std::string> Outside() const;

  // Runs the binary in the run folder with the answers on standard input.
  // setup, when given, is shell text run just before (ulimit).
  Outcome Run(const std::string& input, int limitSeconds = 30, const std::string& setup = "",
              const Disturbance& disturbance = {}) const;

 private:
  std::string outer_, run_;
};

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);
std::string JoinLines(const std::vector<std::string>& lines);
