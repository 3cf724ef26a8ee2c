// Absolute-tolerance comparison of floats and doubles.
#include "fp-utils.h"

#include <cmath>

const float FPU_epsilonf = 1e-6f;
const double FPU_epsilond = 1e-6;

// The comparison is strict, so a difference equal to the tolerance counts as unequal, and a zero
// tolerance never matches.
bool FPU_equalf(float a, float b, float tolerance) { return tolerance > std::fabs(a - b); }

bool FPU_equald(double a, double b, double tolerance) { return tolerance > std::fabs(a - b); }
