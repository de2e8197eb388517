// Numbers appended to an output's text without a string of their own: a REAL as the API's
// real_text gives it (the shortest text that reads back as the same REAL), an integer.
#pragma once

#include <charconv>
#include <string>

#include "noisemodel/api.hpp"

namespace noisecalc {

inline void append_real(std::string& out, noisemodel::REAL v) {
  char text[32];
  out.append(text, std::to_chars(text, text + sizeof text, v).ptr);
}

inline void append_int(std::string& out, noisemodel::INT v) {
  char text[16];
  out.append(text, std::to_chars(text, text + sizeof text, v).ptr);
}

}  // namespace noisecalc
