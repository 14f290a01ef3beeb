// What the commands of the command line share: the version text, the
// reading of a digit count, and running this program once more as a child.
#pragma once
#include <string>
#include <vector>

extern const char* const ProgramVersion;  // "3.2"

// A whole number of digits written plainly or in scientific form ("1000000",
// "1e6", "2.5e7"). On failure why says what is wrong with the text.
bool ParseDigitCount(const std::string& text, double& digits, std::string& why);

// Runs this program with args in the current folder, its standard output
// sent to standard error; returns its exit status (128 + signal when killed).
int RunThisProgram(const std::vector<std::string>& args);
