// A test fixture that runs each test in a fresh temporary folder, as the
// program works in its current one: scratch files, logs and results land
// there and vanish with it.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/e2e.h"

class WorkFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    char* cwd = getcwd(nullptr, 0);
    saved_ = cwd;
    std::free(cwd);
    ASSERT_EQ(chdir(folder_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(saved_.c_str()), 0); }

  TempFolder folder_;
  std::string saved_;
};
