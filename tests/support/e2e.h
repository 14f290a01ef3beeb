// Runs the real binary in a fresh temporary folder with answers on standard
// input, for the end-to-end tests.
#pragma once
#include <string>

struct RunResult {
  std::string output;  // standard output
  int status = -1;     // exit status, or 128 + signal
};

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  void Write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

// Runs build/torvex in folder with the given standard input, killing it
// after timeoutSeconds.
RunResult RunTorvex(const TempFolder& folder, const std::string& input, int timeoutSeconds = 120);

// The digits of a decimal result file (the text after "Pi = 3." or
// "Sqrt(2) = 1.") with the separators, counters and line ends removed.
std::string DigitsOfResultFile(const std::string& text);
