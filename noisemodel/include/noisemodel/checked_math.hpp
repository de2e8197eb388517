/// \file
/// The mathematical functions of the model, checked: an argument without a finite result throws
/// MathError with the function's name and the kind of the fault (DOMAIN, SING, OVERFLOW or
/// TLOSS); a result too small to represent becomes zero. Every mathematical function of the
/// model goes through these.
#pragma once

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

/// The functions of the same names, or MathError when the argument has no finite result.
///@{
double checked_log(double x);
double checked_log10(double x);
double checked_exp(double x);
double checked_pow(double x, double y);
double checked_sin(double x);
double checked_sqrt(double x);
///@}

}  // namespace noisemodel
