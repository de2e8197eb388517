// The reports of the checked mathematical functions: the error of a function and its kind.
#include "noisemodel/checked_math.hpp"

#include <string>

namespace noisemodel {

void checked_math_detail::math_error(MathError::Kind kind, const char* name) {
  throw MathError(name, kind);
}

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

}  // namespace noisemodel
