// The SHA-256 sums of the demo data base's files (demo_sums.cpp), by which a data base is known
// as the demo.
#pragma once

#include <array>
#include <string_view>

namespace noisemodel::detail {

struct DemoSum {
  std::string_view name;    // ISCOF1 ... VDCOF4
  std::string_view sha256;  // 64 lower-case hexadecimal digits
};
extern const std::array<DemoSum, 8> DEMO_SUMS;

}  // namespace noisemodel::detail
