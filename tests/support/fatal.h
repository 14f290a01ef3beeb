// Death tests of fatal errors: the child sends its console to stderr, where
// the death-test matcher reads it, and writes its log into a scratch folder.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "runtime/runtime.h"
#include "support/e2e.h"

inline void PrepareFatalChild(const TempFolder& folder) {
  dup2(STDERR_FILENO, STDOUT_FILENO);
  if (chdir(folder.path().c_str()) != 0) _exit(99);
}

// Expects the statement to end the process through FatalError with a
// console text matching the regular expression. The child is a fresh run of
// the test program (the "threadsafe" style), not a bare fork: a forked child
// of a process whose scheduler threads have started would wait for ever on
// workers it does not have.
#define EXPECT_FATAL(statement, regex)                                                       \
  do {                                                                                       \
    const std::string fatalStyle_ = GTEST_FLAG_GET(death_test_style);                        \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                          \
    TempFolder fatalFolder_;                                                                 \
    EXPECT_EXIT(                                                                             \
        {                                                                                    \
          PrepareFatalChild(fatalFolder_);                                                   \
          statement;                                                                         \
        },                                                                                   \
        testing::ExitedWithCode(FatalExitStatus), regex);                                    \
    GTEST_FLAG_SET(death_test_style, fatalStyle_);                                           \
  } while (0)

// The same in the current folder, where the child leaves its log for the
// test to read afterwards.
#define EXPECT_FATAL_HERE(statement, regex)                                                  \
  EXPECT_EXIT(                                                                               \
      {                                                                                      \
        dup2(STDERR_FILENO, STDOUT_FILENO);                                                  \
        statement;                                                                           \
      },                                                                                     \
      testing::ExitedWithCode(FatalExitStatus), regex)
