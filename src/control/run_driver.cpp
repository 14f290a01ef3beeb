#include "control/run_driver.h"

#include <cstdio>

// Placeholder until the dialogue lands.
void AskRunParameters() {}
int RunDriver() {
  std::printf("Torvex, version %s\n", "3.2");
  return 0;
}
