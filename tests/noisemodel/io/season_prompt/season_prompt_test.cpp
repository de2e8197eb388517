// Runs the season question program with piped answers and compares its console bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "test_database.hpp"

namespace {

// Reads in binary mode so that the CR LF pairs reach the comparison unchanged.
std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SeasonPrompt, ConsoleBytesOfTheSeasonQuestion) {
  // The last CR LF belongs to the read that follows the question, so it appears in all cases, even
  // when the read then fails.
  const std::string asked =
      "\r\n INPUT SEASON, 1=WINTER, 2=SPRING, 3=SUMMER\r\n"
      " 4=AUTUMN,   5=ALL SEASONS,  ANYTHING ELSE=END OF RUN\r\n";
  struct Case {
    const char* answers;
    int status;
    std::string out;
    std::string err;
  };
  // The accepted answers show that a last line needs no line end, that empty lines before the
  // number are skipped, and that the 6 after the 5 is ignored. Empty input and a word both end
  // with status 1.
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
    { std::ofstream(folder.path() / "answers.txt", std::ios::binary) << c.answers; }
    // The shell redirects all three streams inside a fresh folder, so each case starts without
    // files from the one before.
    const std::string command = std::string("cd '") + folder.path().string() + "' && '" +
                                SEASON_PROMPT + "' < answers.txt > console.out 2> console.err";
    // system returns a wait status, not the exit code, so it has to be checked and decoded before
    // it is compared.
    const int result = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(result));
    EXPECT_EQ(WEXITSTATUS(result), c.status);
    EXPECT_EQ(contents(folder.path() / "console.out"), c.out);
    EXPECT_EQ(contents(folder.path() / "console.err"), c.err);
  }
}

}  // namespace
