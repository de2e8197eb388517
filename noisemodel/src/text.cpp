// Untrusted text shown with its control bytes escaped and its length limited.
#include "noisemodel/text.hpp"

namespace noisemodel {

std::string shown(std::string_view text, std::size_t limit) {
  static constexpr char HEX[] = "0123456789abcdef";
  const std::string_view head = text.substr(0, limit);
  std::string result;
  result.reserve(head.size() + 16);
  for (const char c : head) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      result += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      result += c;
    } else {
      result += "\\x";
      result += HEX[byte >> 4];
      result += HEX[byte & 0x0F];
    }
  }
  if (head.size() < text.size()) {
    result += "...(";
    result += std::to_string(text.size());
    result += " bytes)";
  }
  return result;
}

}  // namespace noisemodel
