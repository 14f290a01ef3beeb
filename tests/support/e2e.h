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
// after timeoutSeconds, with one thread (TORVEX_THREADS=1). shellSetup, when
// given, runs in the same shell just before (for example "ulimit -v 2000000"
// to lower the memory it may have, or "export TORVEX_THREADS=8").
RunResult RunTorvex(const TempFolder& folder, const std::string& input, int timeoutSeconds = 120,
                    const std::string& shellSetup = "");

// A run of build/torvex with arguments: standard output and standard error
// apart, both kept outside the folder so that the folder holds only what the
// run wrote.
struct CommandResult {
  std::string out, err;
  int status = -1;  // exit status, or -1 when killed
};
// args is shell text after the program name (quote as in a shell);
// shellSetup and the one thread as for RunTorvex.
CommandResult RunTorvexCommand(const TempFolder& folder, const std::string& args, const std::string& input = "",
                               int timeoutSeconds = 120, const std::string& shellSetup = "");

// Whether text follows a layout: the layout is literal text with these
// placeholders: <N> digits, <T> a time "%.2lf" (digits, point, two digits),
// <F> a "%lf" value (six decimals), <DATE> MM/DD/YY, <TIME> HH:MM:SS and
// <*> any text, the shortest that lets the rest match. On a mismatch, why
// (when given) tells where the text departs from the layout.
bool FollowsLayout(const std::string& text, const std::string& layout, std::string* why = nullptr);

// The digits of a decimal result file (the text after "Pi = 3." or
// "Sqrt(2) = 1.") with the separators, counters and line ends removed.
std::string DigitsOfResultFile(const std::string& text);

// The layout the result file gives a string of digits: a space after every
// ten digits, " : " and the line number after every hundred, each full line
// ending in a line end, nothing after an incomplete last line.
std::string DigitLines(const std::string& digits);
