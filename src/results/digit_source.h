// The digits of a result, read in order from the first digit after the
// point, whether they are in a result text file (pi.txt, sqrt2.txt: after the
// line "Pi = 3." or "Sqrt(2) = 1.", in groups with line counters) or in a
// compressed result (DIR/Pi: the files DIR/Pi-info, DIR/Pi-00, ...). Streamed:
// only a piece of either is held at a time.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class DigitSource {
 public:
  virtual ~DigitSource() = default;
  // Up to n digits ('0'..'9') into out; returns how many, 0 at the end.
  // A source whose file turns out damaged sets error() and returns 0.
  virtual int64_t Read(char* out, int64_t n) = 0;
  const std::string& error() const { return error_; }

 protected:
  std::string error_;
};

// A compressed result when path + "-info" exists, else a result text file.
// Null, with why set, when neither can be read.
std::unique_ptr<DigitSource> OpenDigitSource(const std::string& path, std::string& why);

struct DigitComparison {
  int64_t compared = 0;         // digits present in both
  int64_t firstDifference = 0;  // position of the first that differs (1 = first after the point), 0 if none
  char a = 0, b = 0;            // the digits there
};
// Reads both to the end of the shorter. False, with why set, when either
// cannot be read.
bool CompareDigitSources(const std::string& a, const std::string& b, DigitComparison& result, std::string& why);
