#include "support/e2e.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "torvex-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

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

RunResult RunTorvex(const TempFolder& folder, const std::string& input, int timeoutSeconds) {
  std::string inputFile = folder.File(".stdin");
  std::string outputFile = folder.File(".stdout");
  folder.Write(".stdin", input);
  std::string command = "cd '" + folder.path() + "' && timeout -s KILL " + std::to_string(timeoutSeconds) +
                        " '" + TORVEX_BINARY + "' < .stdin > .stdout 2>&1";
  int raw = std::system(command.c_str());
  RunResult result;
  if (WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  result.output = folder.Read(".stdout");
  fs::remove(inputFile);
  fs::remove(outputFile);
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
    if (colon != std::string::npos) line = line.substr(0, colon);
    for (char c : line)
      if (c >= '0' && c <= '9') digits.push_back(c);
  }
  return digits;
}
