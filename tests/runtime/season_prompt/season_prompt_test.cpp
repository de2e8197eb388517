// Runs the season question on the host with piped answers and compares its console bytes.
#include <gtest/gtest.h>

#include <string>

#include "process.hpp"
#include "test_database.hpp"

namespace {

TEST(SeasonPrompt, ConsoleBytesOfTheSeasonQuestion) {
  // Expected in every row, the failing ones included, because the question is written before the
  // answer is read.
  const std::string asked =
      "\r\n INPUT SEASON, 1=WINTER, 2=SPRING, 3=SUMMER\r\n"
      " 4=AUTUMN,   5=ALL SEASONS,  ANYTHING ELSE=END OF RUN\r\n";
  struct Case {
    const char* answers;
    int status;
    std::string out;
    std::string err;
  };
  // An answer needs no line end, as the second row shows. In the third row the blank lines are
  // passed over, 5 is the answer and 6 stays unread. The last two rows end in the error stop, with
  // the report on the error output and no stop text on the console.
  const Case cases[] = {
      {"3\n", 0, asked + "Stop - Program terminated.\r\n", ""},
      {"3", 0, asked + "Stop - Program terminated.\r\n", ""},
      {"\n\n 5 6\r\n", 0, asked + "Stop - Program terminated.\r\n", ""},
      {"", 1, asked,
       "error 1001: reading the console (standard input)\r\n"
       "- end of input before the answer was complete\r\n"},
      {"ONE\n", 1, asked,
       "error 1001: reading the console (standard input)\r\n- 'ONE' is not an integer\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    testdb::TempFolder folder;
    const testproc::ProcessOutcome got =
        testproc::run_executable(SEASON_PROMPT, folder.path(), c.answers);
    // A process ended by a signal has no exit status of its own, so this is checked first.
    EXPECT_EQ(got.signal, 0);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
  }
}

}  // namespace
