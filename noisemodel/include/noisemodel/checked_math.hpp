// The mathematical functions of the model, checked: an argument without a finite result ends the
// program with the math-error report (DOMAIN, SING, OVERFLOW or TLOSS); a result too small to
// represent becomes zero. Every mathematical function of the model goes through these.
#pragma once

namespace noisemodel {

double checked_log(double x);
double checked_log10(double x);
double checked_exp(double x);
double checked_pow(double x, double y);
double checked_sin(double x);
double checked_sqrt(double x);

}  // namespace noisemodel
