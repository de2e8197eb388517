/// \file
/// The errors of the value API: exceptions derived from ApiError (a std::runtime_error) whose
/// message names the file or the argument, and the texts the messages are made of.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "noisemodel/real.hpp"

namespace noisemodel {

/// Every error of the API.
class ApiError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
/// A data base file that is missing, short, unreadable, or a Vd set that is incomplete when a
/// bandwidth is asked for. The message names the file and the reason.
class DatabaseError : public ApiError {
 public:
  using ApiError::ApiError;
};
/// An argument outside its range or missing. The message names the argument and its value.
class ArgumentError : public ApiError {
 public:
  using ApiError::ApiError;
  /// The error of a named argument: the message is "argument: reason".
  ArgumentError(const std::string& argument, const std::string& reason)
      : ApiError(argument + ": " + reason), argument_(argument), reason_(reason) {}
  /// The name of the argument ("antenna_loss") and what is wrong with it ("given without a
  /// receiver noise figure"), so that a tool can name the argument as its users know it; both
  /// empty when the error was made from a message alone.
  ///@{
  const std::string& argument() const noexcept { return argument_; }
  const std::string& reason() const noexcept { return reason_; }
  ///@}

 private:
  std::string argument_, reason_;
};
/// A mathematical function of the model without a finite result (for example a power sum beyond
/// the range of a double for absurd coefficients). The message names the function.
class ComputationError : public ApiError {
 public:
  using ApiError::ApiError;
};

/// The version of the suite, as the tools print it with --version.
std::string_view tool_version();

/// A REAL in its shortest decimal text that reads back as the same REAL ("-129.686", "1e-05").
std::string real_text(REAL value);

}  // namespace noisemodel
