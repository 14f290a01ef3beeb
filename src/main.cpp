#include "control/run_driver.h"

int main() { return RunDriver(); }
