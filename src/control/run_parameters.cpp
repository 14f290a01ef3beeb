#include "control/run_parameters.h"

RunParametersRecord RunParameters;
int32_t SeriesFormula = 0;
