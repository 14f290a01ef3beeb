/*
 * Runs the program through the shell in a temporary folder and compares what it wrote with
 * expected text. RunTorvex gives one merged output, RunTorvexCommand keeps standard output and
 * standard error apart; both start with one thread and kill a run that exceeds its time.
 * FollowsLayout splits a layout into tokens with ParseLayout and lets MatchFrom walk the text,
 * with Consume measuring each token of fixed form. DigitsOfResultFile and DigitLines go opposite
 * ways between grouped lines and plain digits.
 */
#include "support/e2e.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <algorithm>
#include <cstring>
#include <vector>

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "torvex-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the real folder name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// A file that cannot be opened reads as an empty string; Exists tells the two cases apart.
std::string TempFolder::Read(const std::string& name) const {
  std::ifstream in(File(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempFolder::Exists(const std::string& name) const { return fs::exists(File(name)); }

void TempFolder::Write(const std::string& name, const std::string& content) const {
  std::ofstream out(File(name), std::ios::binary);
  out << content;
}

RunResult RunTorvex(const TempFolder& folder, const std::string& input, int timeoutSeconds,
                    const std::string& shellSetup) {
  std::string inputFile = folder.File(".stdin");
  std::string outputFile = folder.File(".stdout");
  folder.Write(".stdin", input);
  // One thread unless the setup says otherwise: the memory estimates that
  // the dialogue prints, and the tests compare, are those of one thread.
  std::string setup = "export TORVEX_THREADS=1 && " + (shellSetup.empty() ? "" : shellSetup + " && ");
  // The && chain starts the program only if cd and the setup succeed. The setup comes after the
  // default export, so it can override the thread count. 2>&1 must follow > .stdout, or standard
  // error would miss the file.
  std::string command = "cd '" + folder.path() + "' && " + setup + "timeout -s KILL " + std::to_string(timeoutSeconds) +
                        " '" + TORVEX_BINARY + "' < .stdin > .stdout 2>&1";
  int raw = std::system(command.c_str());
  RunResult result;
  if (WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  result.output = folder.Read(".stdout");
  fs::remove(inputFile);
  fs::remove(outputFile);
  return result;
}

CommandResult RunTorvexCommand(const TempFolder& folder, const std::string& args, const std::string& input,
                               int timeoutSeconds, const std::string& shellSetup) {
  // The captured streams live in a folder of their own, so the work folder gets no extra files. It
  // vanishes on return, hence the reads before that.
  TempFolder capture;
  capture.Write("in", input);
  // One thread unless the setup says otherwise, as RunTorvex.
  std::string setup = "export TORVEX_THREADS=1 && " + (shellSetup.empty() ? "" : shellSetup + " && ");
  // args goes in unquoted, so the shell splits it into words; the capture paths are quoted.
  std::string command = "cd '" + folder.path() + "' && " + setup + "timeout -s KILL " +
                        std::to_string(timeoutSeconds) + " '" + TORVEX_BINARY + "' " + args + " < '" +
                        capture.File("in") + "' > '" + capture.File("out") + "' 2> '" + capture.File("err") + "'";
  int raw = std::system(command.c_str());
  CommandResult result;
  if (WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  result.out = capture.Read("out");
  result.err = capture.Read("err");
  return result;
}

std::string DigitsOfResultFile(const std::string& text) {
  size_t start = text.find("Pi = 3.\n");
  size_t skip = 8;
  if (start == std::string::npos) {
    start = text.find("Sqrt(2) = 1.\n");
    skip = 13;
  }
  if (start == std::string::npos) return "";
  std::string digits;
  std::istringstream lines(text.substr(start + skip));
  std::string line;
  while (std::getline(lines, line)) {
    size_t colon = line.find(" : ");
    // The running count after the colon would otherwise be taken for digits.
    if (colon != std::string::npos) line = line.substr(0, colon);
    for (char c : line)
      if (c >= '0' && c <= '9') digits.push_back(c);
  }
  return digits;
}

namespace {
struct LayoutToken {
  enum Kind { Literal, Digits, Time, Fixed6, Date, Clock, Any } kind;
  std::string text;
};

// Text between placeholders is gathered into one literal: "in <T> s" gives "in ", Time and " s".
// An unknown name in angle brackets stays literal text.
std::vector<LayoutToken> ParseLayout(const std::string& layout) {
  static const std::pair<const char*, LayoutToken::Kind> names[] = {
      {"<N>", LayoutToken::Digits}, {"<T>", LayoutToken::Time},    {"<F>", LayoutToken::Fixed6},
      {"<DATE>", LayoutToken::Date}, {"<TIME>", LayoutToken::Clock}, {"<*>", LayoutToken::Any}};
  std::vector<LayoutToken> tokens;
  std::string literal;
  for (size_t i = 0; i < layout.size();) {
    bool placeholder = false;
    for (const auto& [name, kind] : names) {
      size_t n = std::strlen(name);
      if (layout.compare(i, n, name) == 0) {
        if (!literal.empty()) tokens.push_back({LayoutToken::Literal, literal});
        literal.clear();
        tokens.push_back({kind, ""});
        i += n;
        placeholder = true;
        break;
      }
    }
    if (!placeholder) literal.push_back(layout[i++]);
  }
  if (!literal.empty()) tokens.push_back({LayoutToken::Literal, literal});
  return tokens;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the text at pos that a fixed-form placeholder takes, or npos.
size_t Consume(const std::string& text, size_t pos, const LayoutToken& token) {
  auto digits = [&](size_t p) {
    size_t q = p;
    while (q < text.size() && IsDigit(text[q])) q++;
    return q - p;
  };
  auto shape = [&](const char* form) {  // 'd' a digit, anything else itself
    size_t n = std::strlen(form);
    if (pos + n > text.size()) return std::string::npos;
    for (size_t k = 0; k < n; k++)
      if (form[k] == 'd' ? !IsDigit(text[pos + k]) : text[pos + k] != form[k]) return std::string::npos;
    return n;
  };
  switch (token.kind) {
    case LayoutToken::Literal:
      return text.compare(pos, token.text.size(), token.text) == 0 ? token.text.size() : std::string::npos;
    case LayoutToken::Digits: {
      // The whole run of digits is taken, so a layout such as "<N>0" cannot match "10".
      size_t n = digits(pos);
      return n > 0 ? n : std::string::npos;
    }
    case LayoutToken::Time:
    case LayoutToken::Fixed6: {
      size_t n = digits(pos);
      size_t decimals = token.kind == LayoutToken::Time ? 2 : 6;
      if (n == 0 || pos + n >= text.size() || text[pos + n] != '.') return std::string::npos;
      // The run after the point must have exactly this length: for Time 1.25 takes four
      // characters, while 1.256 fails.
      if (digits(pos + n + 1) != decimals) return std::string::npos;
      return n + 1 + decimals;
    }
    case LayoutToken::Date:
      return shape("dd/dd/dd");
    case LayoutToken::Clock:
      return shape("dd:dd:dd");
    case LayoutToken::Any:
      break;
  }
  return std::string::npos;
}

// Only Any can take different lengths, so only it needs a recursive search, shortest first and
// starting with nothing. furthest keeps the largest offset reached over all attempts, which is
// where a mismatch is reported.
bool MatchFrom(const std::string& text, size_t pos, const std::vector<LayoutToken>& tokens, size_t t,
               size_t& furthest) {
  for (; t < tokens.size(); t++) {
    if (tokens[t].kind == LayoutToken::Any) {
      for (size_t end = pos; end <= text.size(); end++)
        if (MatchFrom(text, end, tokens, t + 1, furthest)) return true;
      return false;
    }
    size_t n = Consume(text, pos, tokens[t]);
    if (n == std::string::npos) {
      furthest = std::max(furthest, pos);
      return false;
    }
    pos += n;
  }
  furthest = std::max(furthest, pos);
  // Text left over after the last token is a mismatch too.
  return pos == text.size();
}
}  // namespace

bool FollowsLayout(const std::string& text, const std::string& layout, std::string* why) {
  std::vector<LayoutToken> tokens = ParseLayout(layout);
  size_t furthest = 0;
  if (MatchFrom(text, 0, tokens, 0, furthest)) return true;
  if (why != nullptr) {
    // Up to 80 characters before the offset are shown; the test keeps the unsigned difference from
    // wrapping near the start.
    size_t from = furthest > 80 ? furthest - 80 : 0;
    *why = "the text departs from the layout at offset " + std::to_string(furthest) + ", after:\n" +
           text.substr(from, furthest - from) + "\n--- then the text goes on with:\n" + text.substr(furthest, 120);
  }
  return false;
}

std::string DigitLines(const std::string& digits) {
  std::string out;
  out.reserve(digits.size() + digits.size() / 10 + digits.size() / 100 * 12);
  for (size_t i = 0; i < digits.size(); i++) {
    out.push_back(digits[i]);
    if ((i + 1) % 10 == 0) out.push_back(' ');
    if ((i + 1) % 100 == 0) out += " : " + std::to_string((i + 1) / 100) + "\n";
  }
  return out;
}
