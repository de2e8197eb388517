// Mathematical functions without a finite result in the programs' runs: a data base whose
// coefficients lead the model to one ends the run with the math-error report of the first
// function that failed, naming the function and the kind, and exit status 1. A NaN median
// reaches the exponential of the atmospheric power first (DOMAIN), a median whose power is
// beyond the range of a double overflows it (OVERFLOW). The kinds the programs' own checks keep out
// of reach (SING of a zero frequency or bandwidth, TLOSS of a position's sine) are reported by the
// same route, which the runtime's tests show for every kind.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "fault_support.hpp"

namespace faults {
namespace {

struct MathCase {
  const char* what;
  int coefficient;  // of FRQCOF(coefficient, 4): the northern column of block 4 (14 h)
  float value;
  const char* report;
};

constexpr MathCase CASES[] = {
    {"a NaN constant of the offset polynomial", 14, std::numeric_limits<float>::quiet_NaN(),
     "\r\nrun-time error M6201: MATH\r\n- exp: DOMAIN error\r\n"},
    // Fa beyond the range of a REAL: the interpolation of the two infinite medians has no value.
    {"a sixth-power slope term of 1e30", 1, 1e30F,
     "\r\nrun-time error M6201: MATH\r\n- exp: DOMAIN error\r\n"},
    // U is 1.25 at 10 MHz and -0.75 at 1 MHz: Fa 6000 dB above the map, a finite REAL whose
    // power is beyond a double.
    {"a linear offset term of 3000 dB", 13, 3000.0F,
     "\r\nrun-time error M6203: MATH\r\n- exp: OVERFLOW error\r\n"},
};

TEST(MathFaults, TheReportOfTheFirstFailingFunction) {
  for (const std::string_view name : {"noisestats", "noisestats_basic"}) {
    const Program& p = program(name);
    for (const MathCase& c : CASES) {
      SCOPED_TRACE(std::string(name) + ": " + c.what);
      testdb::TempFolder folder;
      write_default_database(folder.path());
      testdb::set_coefficient(folder.path() / "ISCOF1", "FRQCOF", {c.coefficient, 4}, c.value);

      const Outcome got = run_executable(p, folder.path(), std::string(p.small_run) + "0\n");

      EXPECT_EQ(got.status, 1);
      EXPECT_EQ(got.err, c.report);
      // The run ends at the report: no stop text, no further question.
      EXPECT_FALSE(got.out.ends_with(STOP_TEXT)) << got.out;
    }
  }
}

}  // namespace
}  // namespace faults
