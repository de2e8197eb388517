// The stops as a program run ends with them: what reaches the console and the error output, and
// the exit status. Also the checked mathematical functions and their report.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <new>
#include <sstream>
#include <streambuf>
#include <string>

#include "noisemodel/checked_math.hpp"
#include "noisemodel/io.hpp"

namespace {

using noisemodel::INT;
using noisemodel::Layout;
using noisemodel::Session;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// These routines open no listing, so the session gets neither a folder nor an opener.
Outcome run(const std::string& input, const std::function<void(Session&)>& routine) {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  Session session(in, out, err);
  const int status = noisemodel::run_program(session, routine);
  return {status, out.str(), err.str()};
}

// The slash ends an empty line. The first character of a console line is not shown, so 1X supplies
// one to be dropped and the text keeps its own leading space.
const Layout prompt{R"(/ 1X " INPUT SEASON")"};

void ask_one_integer(Session& s) {
  noisemodel::write_console(s, prompt);
  INT season = 0;
  noisemodel::read(s, season);
  // The two slashes give two empty lines. Without a 1X the text's leading space is the character
  // that is dropped, so NORMAL starts at the margin.
  noisemodel::write_console(s, Layout{R"(/ / " NORMAL PROGRAM TERMINATION")"});
  noisemodel::normal_stop();
}

TEST(Stops, EndsOfAProgramRun) {
  struct Case {
    const char* name;
    const char* input;
    std::function<void(Session&)> routine;
    Outcome expected;
  };
  // The last line end is not written with the question but when the program goes on to read. The
  // rows that fail right after the question therefore expect it without a line end.
  const std::string asked = "\r\n INPUT SEASON\r\n";
  const Case cases[] = {
      {"normal stop after the last message",
       "0\n",
       ask_one_integer,
       {0, asked + "\r\n\r\nNORMAL PROGRAM TERMINATION\r\nStop - Program terminated.\r\n", ""}},
      {"normal stop with status 1",
       "",
       [](Session& s) {
         noisemodel::write_console(s, Layout{R"(/ / " END OF FILE ON DATA BASE")"});
         // The argument changes the exit status alone; the stop text is the same as for status 0.
         noisemodel::normal_stop(1);
       },
       {1, "\r\n\r\nEND OF FILE ON DATA BASE\r\nStop - Program terminated.\r\n", ""}},
      {"a routine that returns stops normally",
       "",
       [](Session&) {},
       {0, "Stop - Program terminated.\r\n", ""}},
      {"end of input",
       "",
       ask_one_integer,
       {1, asked,
        "error 1001: reading the console (standard input)\r\n"
        "- end of input before the answer was complete\r\n"}},
      {"an answer that is not an integer",
       "1.0\n",
       ask_one_integer,
       {1, asked,
        "error 1001: reading the console (standard input)\r\n- '1.0' is not an integer\r\n"}},
      {"math-error report",
       "",
       [](Session& s) {
         noisemodel::write_console(s, prompt);
         // Throws out of the routine, and run_program turns that into the report. The report
         // starts with a line end of its own, so it does not run on from the unfinished question
         // on a shared screen.
         noisemodel::checked_log10(0.0);
       },
       {1, "\r\n INPUT SEASON", "\r\nrun-time error M6202: MATH\r\n- log10: SING error\r\n"}},
      // Guards against an error that escapes the main routine ending the program by abort,
      // without a report and with the status of a signal.
      {"an error of the program itself",
       "",
       [](Session& s) {
         noisemodel::write_console(s, prompt);
         throw std::bad_alloc();
       },
       {1, "\r\n INPUT SEASON", "error 1000: running the program\r\n- std::bad_alloc\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = run(c.input, c.routine);
    EXPECT_EQ(got.status, c.expected.status);
    EXPECT_EQ(got.out, c.expected.out);
    EXPECT_EQ(got.err, c.expected.err);
  }
}

// The sines of 29 multiples of step, as the latitude series takes them.
double multiple_sines(double step) {
  // The size of the array sets how many multiples are taken.
  std::array<double, 29> sines{};
  noisemodel::checked_multiple_sines(step, sines);
  // Gives the call a double to return, as the case table needs. For the arguments in that table
  // the report comes first and this line is not reached.
  return sines.back();
}

TEST(CheckedMath, MultipleSinesAreTheCheckedSinesOfTheSums) {
  // The steps take in zero, both signs, large angles and values below the normal range of a
  // double, down to the smallest one.
  for (const double step : {0.0, 1.0, -0.5, 0.01745329 * 97.3, 3.0e9, 1e-310, -4.9e-324}) {
    SCOPED_TRACE(step);
    std::array<double, 29> sines{};
    noisemodel::checked_multiple_sines(step, sines);
    double angle = 0.0;
    for (const double s : sines) {
      // The angle is built by repeated adding, as the function under test must do. Multiplying the
      // step by a count could round differently and change the last bits of a sine.
      angle += step;
      // Comparing the bits also tells 0.0 from -0.0, which compare as equal numbers.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(s),
                std::bit_cast<std::uint64_t>(noisemodel::checked_sin(angle)));
    }
  }
}

TEST(CheckedMath, ArgumentsWithoutAFiniteResult) {
  struct Case {
    std::function<double()> call;
    const char* report;
  };
  // SING stands for a pole such as log(0), DOMAIN for an argument with no real result, and
  // OVERFLOW for a result too large for a double. For the step 1e308 the second multiple would be
  // infinite, and an infinite angle is a DOMAIN error; TLOSS is expected because the first
  // multiple, still finite, already fails.
  const Case cases[] = {
      {[] { return noisemodel::checked_log10(0.0); }, "M6202: MATH\r\n- log10: SING error"},
      {[] { return noisemodel::checked_log(0.0); }, "M6202: MATH\r\n- log: SING error"},
      {[] { return noisemodel::checked_log(-1.0); }, "M6201: MATH\r\n- log: DOMAIN error"},
      {[] { return noisemodel::checked_log10(-2.0); }, "M6201: MATH\r\n- log10: DOMAIN error"},
      {[] { return noisemodel::checked_sqrt(-1.0); }, "M6201: MATH\r\n- sqrt: DOMAIN error"},
      {[] { return noisemodel::checked_exp(1000.0); }, "M6203: MATH\r\n- exp: OVERFLOW error"},
      {[] { return noisemodel::checked_pow(0.0, -1.0); }, "M6202: MATH\r\n- pow: SING error"},
      {[] { return noisemodel::checked_pow(-8.0, 0.5); }, "M6201: MATH\r\n- pow: DOMAIN error"},
      {[] { return noisemodel::checked_pow(10.0, 400.0); }, "M6203: MATH\r\n- pow: OVERFLOW error"},
      {[] { return noisemodel::checked_sin(1e30); }, "M6205: MATH\r\n- sin: TLOSS error"},
      // A series of sines reports its first fault: the loss of digits before the multiples
      // that overflow.
      {[] { return multiple_sines(1e30); }, "M6205: MATH\r\n- sin: TLOSS error"},
      {[] { return multiple_sines(1e308); }, "M6205: MATH\r\n- sin: TLOSS error"},
      {[] { return multiple_sines(2e15); }, "M6205: MATH\r\n- sin: TLOSS error"},
      {[] { return multiple_sines(std::nan("")); }, "M6201: MATH\r\n- sin: DOMAIN error"},
      {[] { return multiple_sines(-INFINITY); }, "M6201: MATH\r\n- sin: DOMAIN error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    // The call is made inside a program run because the report under test is written there. The
    // result is dropped, as none of these calls should return.
    const Outcome got = run("", [&](Session&) { c.call(); });
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, std::string("\r\nrun-time error ") + c.report + "\r\n");
  }
}

// A result too small for a double is no error and becomes 0.0, while the same sizes with the
// opposite sign, such as exp(1000), are reported. A negative base is accepted with a whole
// exponent: -2 to the power 3 is -8.
TEST(CheckedMath, FiniteResultsAndUnderflowToZero) {
  EXPECT_EQ(noisemodel::checked_exp(-1000.0), 0.0);
  EXPECT_EQ(noisemodel::checked_pow(10.0, -400.0), 0.0);
  EXPECT_DOUBLE_EQ(noisemodel::checked_log10(1000.0), 3.0);
  EXPECT_DOUBLE_EQ(noisemodel::checked_sqrt(16.0), 4.0);
  EXPECT_DOUBLE_EQ(noisemodel::checked_pow(-2.0, 3.0), -8.0);
}

// A standard output that takes nothing.
struct BrokenOutput : std::streambuf {
  // A stream hands over single characters through overflow and blocks through xsputn. Both must
  // refuse, or part of the output would seem to succeed.
  int overflow(int) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(Stops, AConsoleThatCannotBeWrittenIsReportedOnce) {
  BrokenOutput broken;
  std::ostream out(&broken);
  // A valid answer is waiting, so the read cannot be what ends the run.
  std::istringstream in("1\n");
  std::ostringstream err;
  Session session(in, out, err);
  const int status = noisemodel::run_program(session, ask_one_integer);
  EXPECT_EQ(status, 1);
  // Comparing the whole error output proves that the failure is reported once, even though the run
  // still has to end after it.
  EXPECT_EQ(err.str(),
            "error 1002: writing the console (standard output)\r\n"
            "- the standard output cannot be written\r\n");
}

}  // namespace
