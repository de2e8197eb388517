// The checked mathematical functions: an argument without a finite result is a MathError of
// its kind; a result too small to represent is zero.
#include "noisemodel/checked_math.hpp"

#include <cfloat>
#include <cmath>
#include <string>

namespace noisemodel {
namespace {

constexpr MathError::Kind DOMAIN = MathError::Kind::DOMAIN;
constexpr MathError::Kind SING = MathError::Kind::SING;
constexpr MathError::Kind OVERFLOW = MathError::Kind::OVERFLOW;
constexpr MathError::Kind TLOSS = MathError::Kind::TLOSS;

[[noreturn]] void math_error(MathError::Kind kind, const char* name) {
  throw MathError(name, kind);
}

// An angle beyond which the spacing of doubles exceeds a whole turn: its sine has lost every
// digit.
constexpr double TOTAL_LOSS_ANGLE = 9007199254740992.0 * 4.0;  // 2^55

// A finite result, or the report; an underflow becomes zero.
double finite(double result, const char* name) {
  if (std::isinf(result)) math_error(OVERFLOW, name);
  if (std::isnan(result)) math_error(DOMAIN, name);
  if (std::fabs(result) < DBL_MIN) return 0.0;
  return result;
}

double logarithm(double x, const char* name, double (*f)(double)) {
  if (std::isnan(x) || x < 0.0) math_error(DOMAIN, name);
  if (x == 0.0) math_error(SING, name);
  if (std::isinf(x)) math_error(OVERFLOW, name);
  return f(x);
}

}  // namespace

MathError::MathError(std::string_view function, Kind kind)
    : std::runtime_error(std::string(function) + ": " + std::string(kind_name(kind)) + " error"),
      function_(function),
      kind_(kind) {}

std::string_view MathError::kind_name(Kind kind) {
  switch (kind) {
    case Kind::DOMAIN:
      return "DOMAIN";
    case Kind::SING:
      return "SING";
    case Kind::OVERFLOW:
      return "OVERFLOW";
    case Kind::TLOSS:
      return "TLOSS";
  }
  return "MATH";
}

double checked_log(double x) {
  return logarithm(x, "log", [](double v) { return std::log(v); });
}

double checked_log10(double x) {
  return logarithm(x, "log10", [](double v) { return std::log10(v); });
}

double checked_exp(double x) {
  if (std::isnan(x)) math_error(DOMAIN, "exp");
  return finite(std::exp(x), "exp");
}

double checked_pow(double x, double y) {
  if (std::isnan(x) || std::isnan(y)) math_error(DOMAIN, "pow");
  if (x < 0.0 && std::trunc(y) != y) math_error(DOMAIN, "pow");
  if (x == 0.0 && y < 0.0) math_error(SING, "pow");
  return finite(std::pow(x, y), "pow");
}

double checked_sin(double x) {
  if (std::isnan(x) || std::isinf(x)) math_error(DOMAIN, "sin");
  if (std::fabs(x) >= TOTAL_LOSS_ANGLE) math_error(TLOSS, "sin");
  return finite(std::sin(x), "sin");
}

double checked_sqrt(double x) {
  if (std::isnan(x) || x < 0.0) math_error(DOMAIN, "sqrt");
  if (std::isinf(x)) math_error(OVERFLOW, "sqrt");
  return std::sqrt(x);
}

}  // namespace noisemodel
