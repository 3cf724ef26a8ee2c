// Absolute-tolerance comparison of floats and doubles.
#pragma once

extern const float FPU_epsilonf;
extern const double FPU_epsilond;

// True when tolerance > |a - b|; any NaN gives false.
bool FPU_equalf(float a, float b, float tolerance);
bool FPU_equald(double a, double b, double tolerance);
