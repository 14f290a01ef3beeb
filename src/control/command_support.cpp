/*
 * Checks and converts digit counts, and reruns the current executable as a child process. The
 * parser tests the spelling by hand before strtod sees it, then tests the value.
 */
#include "control/command_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

const char* const ProgramVersion = "3.2";

bool ParseDigitCount(const std::string& text, double& digits, std::string& why) {
  // Plain decimal digits, an optional fraction and an optional exponent: no
  // sign, no hexadecimal, no "inf" or "nan" that strtod would also take.
  size_t i = 0, n = text.size();
  auto run = [&] {
    size_t from = i;
    while (i < n && text[i] >= '0' && text[i] <= '9') i++;
    return i - from;
  };
  // For "2.5e7", whole and fraction are both 1 and the exponent has one digit, giving 25000000. A
  // minus sign in the exponent is refused.
  size_t whole = run(), fraction = 0;
  if (i < n && text[i] == '.') {
    i++;
    fraction = run();
  }
  bool ok = whole + fraction > 0;
  if (ok && i < n && (text[i] == 'e' || text[i] == 'E')) {
    i++;
    if (i < n && text[i] == '+') i++;
    ok = run() > 0;
  }
  if (!ok || i != n) {
    why = "the number of digits should be a whole number such as 1000000 or 1e6, not \"" + text + "\"";
    return false;
  }
  digits = std::strtod(text.c_str(), nullptr);
  // The spelling can be right and the value still wrong: "1.5" is not whole, and "1e999" overflows
  // to infinity. digits has already been overwritten by then.
  if (!std::isfinite(digits) || digits != std::floor(digits)) {
    why = "the number of digits should be a whole number, not " + text;
    return false;
  }
  return true;
}

int RunThisProgram(const std::vector<std::string>& args) {
  char self[4096];
  // readlink does not terminate the text, so one byte is kept for the zero.
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 127;
  self[length] = 0;
  pid_t child = fork();
  if (child < 0) return 127;
  if (child == 0) {
    std::vector<char*> argv;
    argv.push_back(self);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    execv(self, argv.data());
    // Reached only when execv fails; _exit keeps the child from flushing stdio buffers copied from
    // the parent.
    _exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait, which is then repeated.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}
