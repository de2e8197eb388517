// Faults of the typed input, for every program: the input ends at any question; answers of the
// wrong type; values the programs reject; and odd but valid input (very long lines, binary
// bytes, a location name over several lines).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fault_support.hpp"

namespace faults {
namespace {

// The lines of a script, each with its line end.
std::vector<std::string> lines_of(std::string_view script) {
  std::vector<std::string> lines;
  while (!script.empty()) {
    const std::size_t end = script.find('\n');
    lines.emplace_back(script.substr(0, end + 1));
    script.remove_prefix(end + 1);
  }
  return lines;
}

std::string join(const std::vector<std::string>& lines, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += lines[i];
  return text;
}

// The end of input at every question of three runs: the report of the end of input, exit
// status 1, the console as far as it got, and the listing holds exactly the tables of the
// runs that were complete. A last line without its line end counts as a line; CR LF line ends
// read like LF.
TEST(InputFaults, EndOfInputAtEveryQuestion) {
  for (const auto& program : programs()) {
    const std::vector<std::string_view> runs = {program.small_run, program.second_run,
                                                program.third_run};
    std::string script;
    std::vector<std::size_t> run_ends;  // line count after each run
    std::vector<std::string> complete_listing = {""};
    for (const auto run : runs) {
      script += run;
      run_ends.push_back(lines_of(script).size());
      complete_listing.push_back(run_in_fresh_folder(program, script + "0\n").listing);
    }
    ASSERT_EQ(complete_listing[1], small_run_listing(program)) << program.name;
    script += END_PROGRAM;
    const std::vector<std::string> lines = lines_of(script);
    const Outcome full = run_in_fresh_folder(program, script);
    ASSERT_EQ(full.status, 0) << program.name;
    ASSERT_EQ(full.err, "") << program.name;

    const int failures_before = failures();
    for (std::size_t cut = 0; cut < lines.size(); ++cut) {
      SCOPED_TRACE(std::string(program.name) + ", input ends after " + std::to_string(cut) +
                   " lines");
      const Outcome got = run_in_fresh_folder(program, join(lines, cut));
      EXPECT_EQ(got.status, 1);
      EXPECT_EQ(got.err, END_OF_INPUT_REPORT);
      EXPECT_EQ(full.out.substr(0, got.out.size()), got.out);
      EXPECT_TRUE(got.out.ends_with(READ_LINE_END));
      std::size_t complete_runs = 0;
      while (complete_runs < run_ends.size() && run_ends[complete_runs] <= cut) ++complete_runs;
      EXPECT_EQ(got.listing, complete_listing[complete_runs]);

      // The next line without its line end is the same answer as with it.
      std::string unended = join(lines, cut + 1);
      unended.pop_back();
      const Outcome with_end =
          cut + 1 == lines.size() ? full : run_in_fresh_folder(program, join(lines, cut + 1));
      const Outcome without_end = run_in_fresh_folder(program, unended);
      EXPECT_EQ(without_end.status, with_end.status);
      EXPECT_EQ(without_end.out, with_end.out);
      EXPECT_EQ(without_end.err, with_end.err);
      EXPECT_EQ(without_end.listing, with_end.listing);
      if (failures() > failures_before) break;
    }

    // The input may also end inside a line, right after any value of an answer: the answer is
    // then incomplete unless it was the last value of its run.
    std::vector<std::size_t> run_ends_at;  // offset after each run's last line end
    for (std::size_t offset = 0; const auto run : runs) run_ends_at.push_back(offset += run.size());
    const auto separator = [](char c) { return c == ' ' || c == ',' || c == '\n' || c == '\r'; };
    for (std::size_t cut = 1; cut < script.size(); ++cut) {
      if (separator(script[cut - 1]) || !separator(script[cut]) || script[cut] == '\n') continue;
      SCOPED_TRACE(std::string(program.name) + ", input ends after byte " + std::to_string(cut));
      const Outcome got = run_in_fresh_folder(program, script.substr(0, cut));
      EXPECT_EQ(got.status, 1);
      EXPECT_EQ(got.err, END_OF_INPUT_REPORT);
      EXPECT_EQ(full.out.substr(0, got.out.size()), got.out);
      std::size_t complete_runs = 0;
      while (complete_runs < run_ends_at.size() && run_ends_at[complete_runs] <= cut)
        ++complete_runs;
      EXPECT_EQ(got.listing, complete_listing[complete_runs]);
      if (failures() > failures_before) break;
    }

    std::string crlf;
    for (const char c : script) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const Outcome with_crlf = run_in_fresh_folder(program, crlf);
    EXPECT_EQ(with_crlf.status, full.status) << program.name;
    EXPECT_EQ(with_crlf.out, full.out) << program.name;
    EXPECT_EQ(with_crlf.listing, full.listing) << program.name;
  }
}

// Which programs a case applies to.
enum class Which { all, stats, noisestats, noisebw };

bool applies(Which which, const Program& program) {
  switch (which) {
    case Which::all:
      return true;
    case Which::stats:
      return program.name != "noisebw";
    case Which::noisestats:
      return program.name == "noisestats";
    case Which::noisebw:
      return program.name == "noisebw";
  }
  return false;
}

// In a case's answers "@" stands for the program's answers up to the frequency question, and
// "#" for the same answers with the season answer 5 (all seasons).
std::string expand(std::string_view answers, const Program& program) {
  const std::string_view to_frequency = program.up_to_frequency;
  std::string text;
  for (const char c : answers) {
    if (c == '@') {
      text += to_frequency;
    } else if (c == '#') {
      text += '5';
      text += to_frequency.substr(to_frequency.find('\n'));
    } else {
      text += c;
    }
  }
  return text;
}

struct AnswerCase {
  const char* name;
  Which which;
  std::string answers;
};

// Answers that cannot be read as the type asked for end the program with the error stop:
// exit status 1, a report of the console read, and no " ERROR ON INPUT, TRY AGAIN".
TEST(InputFaults, WrongTypeAnswersAreTheErrorStop) {
  const AnswerCase cases[] = {
      {"a season with a decimal point", Which::all, "1.0\n"},
      {"a season in words", Which::all, "ONE\n"},
      {"a season past 32 bits", Which::all, "2147483648\n"},
      {"binary bytes for the season", Which::all, std::string("\x01\xff\xfe\x00\n", 5)},
      {"a quoted latitude", Which::all, "1\n'35' -75 'A'\n"},
      {"a name without apostrophes", Which::all, "1\n35 -75 SITE\n"},
      {"a latitude too large for a REAL", Which::all, "1\n1E39 -75 'A'\n"},
      {"a latitude with two points", Which::all, "1\n35.0.0 -75 'A'\n"},
      {"an exponent without digits", Which::all, "1\n3E -75 'A'\n"},
      {"a man-made answer with a point", Which::stats, "1\n35 -75 'A'\n-1.5 1\n"},
      {"an output code with a point", Which::all,
       "1\n35 -75 'A'\n2 1.0\n"},  // man-made 2 / bandwidth 2, then the code
      {"a bandwidth in apostrophes", Which::noisebw, "1\n35 -75 'A'\n'W' 1\n"},
      {"a frequency in words", Which::all, "@'TEN'\n"},
      {"a time in words", Which::all, "@10\nNOON\n"},
      {"a switch with a point", Which::stats, "@10\n14\n2.0\n"},
  };
  for (const auto& program : programs()) {
    for (const auto& c : cases) {
      if (!applies(c.which, program)) continue;
      SCOPED_TRACE(std::string(program.name) + ": " + c.name);
      const Outcome got = run_in_fresh_folder(program, expand(c.answers, program) + "0\n");
      EXPECT_EQ(got.status, 1);
      EXPECT_TRUE(starts_with(got.err, CONSOLE_READ_ERROR)) << got.err;
      const std::string_view reason = std::string_view(got.err).substr(CONSOLE_READ_ERROR.size());
      EXPECT_TRUE(starts_with(reason, "- ") && reason.size() > 4 && reason.ends_with("\r\n") &&
                  reason.find("\r\n") == reason.size() - 2)
          << got.err;
      EXPECT_NE(got.err, END_OF_INPUT_REPORT);
      EXPECT_EQ(got.out.find("ERROR ON INPUT, TRY AGAIN"), std::string::npos);
      EXPECT_EQ(got.out.find(STOP_TEXT), std::string::npos);
      EXPECT_EQ(got.listing, "");
    }
  }
}

// An answer echoed in the error report cannot drive the terminal: its control bytes are shown
// escaped, and a very long one is shortened.
TEST(InputFaults, EchoedAnswersShowNoRawControlBytes) {
  struct Case {
    const char* what;
    std::string answer;
    std::string reason;
  } const cases[] = {
      {"an escape sequence", "\x1b[31mRED", "- '\\x1b[31mRED' is not an integer\r\n"},
      {"a long answer", std::string(300, '9') + "X",
       "- '" + std::string(64, '9') + "...(301 bytes)' is not an integer\r\n"},
  };
  for (const auto& program : programs()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program.name) + ": " + c.what);
      const Outcome got = run_in_fresh_folder(program, c.answer + "\n0\n");
      EXPECT_EQ(got.status, 1);
      EXPECT_EQ(got.err, std::string(CONSOLE_READ_ERROR) + c.reason);
    }
  }
}

// Values that are read but fail a program's checks: the program's own message, then a fresh
// run from the season question, which here is the small run; nothing of the failed run is in
// the listing.
TEST(InputFaults, RejectedValuesGiveTheMessageAndAFreshRun) {
  // One rejected answer of each check a program makes; the edges of each rule are the unit
  // tables' (the questions' tests).
  const AnswerCase cases[] = {
      {"a frequency code of -5.0", Which::all, "@-5.0\n"},
      {"a computed list that reaches zero", Which::all, "@0.0\n1 0 -1\n"},
      {"a negative typed frequency", Which::all, "@-1.0\n5\n-3\n"},
      {"a time of 24", Which::all, "@10\n24.0\n"},
      {"a latitude above 90", Which::all, "1\n90.5 0 'A'\n"},
      {"an all-seasons run with a bad frequency code", Which::all, "#-7\n"},
      {"a switch of 0", Which::noisestats, "@10\n14\n0\n"},
      {"a switch of 4 with time blocks", Which::noisestats, "@10\n25\n4\n"},
      {"a bandwidth of 0", Which::noisebw, "1\n35 -75 'A'\n0 1\n"},
      {"a negative bandwidth", Which::noisebw, "1\n35 -75 'A'\n-20 1\n"},
  };
  for (const auto& program : programs()) {
    const Outcome alone = run_in_fresh_folder(program, std::string(program.small_run) + "0\n");
    ASSERT_EQ(alone.listing, small_run_listing(program)) << program.name;
    std::vector<std::string> answers;
    for (const auto& c : cases)
      if (applies(c.which, program)) answers.push_back(expand(c.answers, program));
    // A typed list one value longer than the program takes.
    std::string too_long = std::string(program.up_to_frequency) + "-1.0\n";
    for (int i = 0; i <= program.typed_list_limit; ++i) too_long += "1\n";
    answers.push_back(too_long);

    for (const auto& bad : answers) {
      SCOPED_TRACE(std::string(program.name) + ": " + bad.substr(0, 60));
      const Outcome got =
          run_in_fresh_folder(program, bad + std::string(program.small_run) + "0\n");
      EXPECT_EQ(got.status, 0);
      EXPECT_EQ(got.err, "");
      EXPECT_TRUE(got.out.ends_with(std::string(INPUT_ERROR_MESSAGE) + "\r\n" + alone.out));
      EXPECT_EQ(got.out.find("ERROR ON INPUT"), got.out.rfind("ERROR ON INPUT"));
      EXPECT_EQ(got.listing, small_run_listing(program));
    }
  }
}

// Odd but valid input reads as the same answers: the small run's listing with the name read.
TEST(InputFaults, LongLinesBinaryBytesAndNamesOverLines) {
  struct Case {
    const char* name;
    std::string season_line;
    std::string location_line;
    std::string read_name;  // the location name as stored
  };
  const Case cases[] = {
      {"a name of 100000 characters", "1", "35.0 -75.0 '" + std::string(100000, 'N') + "'",
       std::string(40, 'N')},
      {"200000 blanks after the answer", "1", "35.0 -75.0 'SITE A'" + std::string(200000, ' '),
       "SITE A"},
      {"100000 blanks before the season", std::string(100000, ' ') + "1", "35.0 -75.0 'SITE A'",
       "SITE A"},
      {"binary bytes in the name", "1", std::string("35.0 -75.0 '\x01\x7f\xff\x00Z'", 18),
       std::string("\x01\x7f\xff\x00Z", 5)},
      {"a name over three lines", "1", "35.0 -75.0 'NORTH\nFIELD\r\nSITE'", "NORTHFIELDSITE"},
      {"the three values on lines of their own", "1", "35.0\n\n-75.0\n\n\n'SITE A'", "SITE A"},
      {"an apostrophe in the name", "1", "35.0,-75.0,'O''HARE'", "O'HARE"},
      {"tabs between the values", "1", "35.0\t-75.0\t'SITE A'", "SITE A"},
  };
  for (const auto& program : programs()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(program.name) + ": " + c.name);
      std::string answers = small_run_with_location(program, c.location_line);
      answers = c.season_line + answers.substr(answers.find('\n')) + "0\n";
      const Outcome got = run_in_fresh_folder(program, answers);
      EXPECT_EQ(got.status, 0);
      EXPECT_EQ(got.err, "");
      EXPECT_EQ(got.listing, small_run_listing(program, c.read_name));
    }
  }
}

}  // namespace
}  // namespace faults
