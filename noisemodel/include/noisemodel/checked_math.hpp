/// \file
/// The mathematical functions of the model, checked: an argument without a finite result throws
/// MathError with the function's name and the kind of the fault (DOMAIN, SING, OVERFLOW or
/// TLOSS); a result too small to represent becomes zero. Every mathematical function of the
/// model goes through these. The checks are inline, so that a call costs the function itself; only
/// the report of a fault leaves the line.
#pragma once

#include <cfloat>
#include <cmath>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace noisemodel {

/// A mathematical function of the model without a finite result for its argument. what() is
/// the function and the kind, as in "log10: SING error".
class MathError : public std::runtime_error {
 public:
  /// The kinds, numbered as the programs' math-error report numbers them.
  enum class Kind { DOMAIN = 1, SING = 2, OVERFLOW = 3, TLOSS = 5 };

  /// The fault of kind in function (its name, as "log10").
  MathError(std::string_view function, Kind kind);

  /// log, log10, exp, pow, sin or sqrt.
  const std::string& function() const { return function_; }
  /// The kind of the fault.
  Kind kind() const { return kind_; }

  /// "DOMAIN", "SING", "OVERFLOW" or "TLOSS".
  static std::string_view kind_name(Kind kind);

 private:
  std::string function_;
  Kind kind_;
};

namespace checked_math_detail {

// Throws the MathError of the function.
[[noreturn, gnu::cold, gnu::noinline]] void math_error(MathError::Kind kind, const char* name);

// An angle beyond which the spacing of doubles exceeds a whole turn: its sine has lost every
// digit.
inline constexpr double TOTAL_LOSS_ANGLE = 9007199254740992.0 * 4.0;  // 2^55

// A finite result, or the report; an underflow becomes zero.
inline double finite(double result, const char* name) {
  if (std::isinf(result)) [[unlikely]]
    math_error(MathError::Kind::OVERFLOW, name);
  if (std::isnan(result)) [[unlikely]]
    math_error(MathError::Kind::DOMAIN, name);
  if (std::fabs(result) < DBL_MIN) [[unlikely]]
    return 0.0;
  return result;
}

// The argument of a logarithm: below 0 or NaN outside the domain, 0 its singularity, an
// infinity beyond the range.
inline void logarithm_argument(double x, const char* name) {
  if (std::isnan(x) || x < 0.0) [[unlikely]]
    math_error(MathError::Kind::DOMAIN, name);
  if (x == 0.0) [[unlikely]]
    math_error(MathError::Kind::SING, name);
  if (std::isinf(x)) [[unlikely]]
    math_error(MathError::Kind::OVERFLOW, name);
}

}  // namespace checked_math_detail

/// The functions of the same names, or MathError when the argument has no finite result.
///@{
inline double checked_log(double x) {
  checked_math_detail::logarithm_argument(x, "log");
  return std::log(x);
}

inline double checked_log10(double x) {
  checked_math_detail::logarithm_argument(x, "log10");
  return std::log10(x);
}

inline double checked_exp(double x) {
  if (std::isnan(x)) [[unlikely]]
    checked_math_detail::math_error(MathError::Kind::DOMAIN, "exp");
  return checked_math_detail::finite(std::exp(x), "exp");
}

inline double checked_pow(double x, double y) {
  using checked_math_detail::math_error;
  if (std::isnan(x) || std::isnan(y)) [[unlikely]]
    math_error(MathError::Kind::DOMAIN, "pow");
  if (x < 0.0 && std::trunc(y) != y) [[unlikely]]
    math_error(MathError::Kind::DOMAIN, "pow");
  if (x == 0.0 && y < 0.0) [[unlikely]]
    math_error(MathError::Kind::SING, "pow");
  return checked_math_detail::finite(std::pow(x, y), "pow");
}

inline double checked_sin(double x) {
  using checked_math_detail::math_error;
  if (std::isnan(x) || std::isinf(x)) [[unlikely]]
    math_error(MathError::Kind::DOMAIN, "sin");
  if (std::fabs(x) >= checked_math_detail::TOTAL_LOSS_ANGLE) [[unlikely]]
    math_error(MathError::Kind::TLOSS, "sin");
  return checked_math_detail::finite(std::sin(x), "sin");
}

inline double checked_sqrt(double x) {
  using checked_math_detail::math_error;
  if (std::isnan(x) || x < 0.0) [[unlikely]]
    math_error(MathError::Kind::DOMAIN, "sqrt");
  if (std::isinf(x)) [[unlikely]]
    math_error(MathError::Kind::OVERFLOW, "sqrt");
  return std::sqrt(x);
}

///@}

/// \cond INTERNAL
/// The steps of checked_multiple_sines, for a caller that forms two series side by side: the
/// multiples step, 2 step, ... each formed by adding step to the one before; whether the last of
/// them (the largest in magnitude) is a finite angle below the total loss of digits, so that
/// every one is; and the sine of such an angle, and the sines of such angles in place, as
/// checked_sin gives them.
///@{
inline bool sound_multiples(std::span<const double> angles) {
  if (angles.empty()) return true;
  const double last = angles.back();
  return std::isfinite(last) && std::fabs(last) < checked_math_detail::TOTAL_LOSS_ANGLE;
}
inline double sine_of_sound_angle(double angle) {
  const double s = std::sin(angle);
  if (std::fabs(s) < DBL_MIN) [[unlikely]]
    return 0.0;
  return s;
}
inline void sines_of_sound_angles(std::span<double> angles) {
  for (double& s : angles) s = sine_of_sound_angle(s);
}
///@}
/// \endcond

/// The sines of step, 2 step, ... up to sines.size() step, each multiple formed by adding step
/// to the one before, each sine as checked_sin gives it and the first fault reported as
/// checked_sin would report it. The multiples grow in magnitude, so when the last is a finite
/// angle below the total loss of digits every one is, and only the underflow of each sine is
/// left to test.
inline void checked_multiple_sines(double step, std::span<double> sines) {
  double angle = 0.0;
  for (double& s : sines) s = angle += step;
  if (sound_multiples(sines)) [[likely]] {
    sines_of_sound_angles(sines);
    return;
  }
  for (double& s : sines) s = checked_sin(s);
}

}  // namespace noisemodel
