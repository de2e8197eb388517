// Console records: placement by the first character, the open line, and answer lines.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "noisemodel/io.hpp"

namespace {

using noisemodel::Console;
using noisemodel::INT;
using noisemodel::Layout;

// Runs the console on string streams and compares the bytes it writes and the lines it reads. The
// first character of a record picks the movement before the text and is not printed itself. A
// record leaves its line open, so the CR LF that closes it comes from the next record, from a read
// or from end_line.
TEST(Console, CarriageControl) {
  struct Case {
    std::vector<std::string> records;
    const char* bytes;
  };
  const Case cases[] = {
      {{" A"}, "A"},
      {{"", ""}, "\r\n"},
      {{" A", ""}, "A\r\n"},
      {{" A", " B"}, "A\r\nB"},
      {{"XA", "YB"}, "A\r\nB"},
      {{"0A"}, "\r\nA"},
      {{" A", "0B"}, "A\r\n\r\nB"},
      {{"1A"}, "\f\b \rA"},
      {{" A", "1B"}, "A\r\n\f\b \rB"},
      {{" A", "+B"}, "A\rB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::istringstream in;
    std::ostringstream out;
    Console console(in, out);
    for (const std::string& record : c.records) console.put_record(record);
    EXPECT_TRUE(console.line_open());
    EXPECT_EQ(out.str(), c.bytes);
    console.end_line();
    EXPECT_FALSE(console.line_open());
    EXPECT_EQ(out.str(), std::string(c.bytes) + "\r\n");
  }
}

TEST(Console, PromptReadPrompt) {
  std::istringstream in("3\n");
  std::ostringstream out;
  std::ostringstream err;
  noisemodel::Session session(in, out, err);
  INT season = 0;
  noisemodel::write_console(
      session, Layout{R"(/ 1X " INPUT SEASON, 1=WINTER, 2=SPRING, 3=SUMMER")"
                      R"( / "  4=AUTUMN,   5=ALL SEASONS,  ANYTHING ELSE=END OF RUN")"});
  // The read closes the open prompt line with CR LF. The next layout then has two empty records
  // before its text, which give the two CR LF seen before ERROR.
  noisemodel::read(session, season);
  noisemodel::write_console(session, Layout{R"(/ / " ERROR ON INPUT, TRY AGAIN")"});
  EXPECT_EQ(season, 3);
  EXPECT_EQ(out.str(),
            "\r\n INPUT SEASON, 1=WINTER, 2=SPRING, 3=SUMMER\r\n"
            " 4=AUTUMN,   5=ALL SEASONS,  ANYTHING ELSE=END OF RUN\r\n"
            "\r\n\r\nERROR ON INPUT, TRY AGAIN");
}

TEST(Console, AnswerLines) {
  // The length of 15 is given because the NUL would otherwise end the string after A. CR is
  // dropped before LF and kept elsewhere, as in C\rD.
  std::istringstream in(std::string("A\0B\r\n\r\nC\rD\nlast", 15));
  std::ostringstream out;
  Console console(in, out);
  std::vector<std::string> lines;
  std::string line;
  while (console.next_line(line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{std::string("A\0B", 3), "", "C\rD", "last"}));
}

}  // namespace
