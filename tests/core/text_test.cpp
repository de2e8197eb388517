// Untrusted text shown safely: control bytes escaped, the backslash unambiguous, long text
// shortened.
#include "noisemodel/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Bytes outside printable ASCII become \x and two lowercase hex digits. Doubling the backslash
// keeps a typed \x1b apart from a real escape byte, which shows with a single backslash.
TEST(Shown, EscapesWhatCouldDriveATerminal) {
  struct Case {
    const char* what;
    // The row with a NUL passes its length of 2, since a string built from the bare literal would
    // end at the NUL and be empty.
    std::string text;
    std::string expected;
  } const cases[] = {
      {"printable text as it is", "ONE 1.0 'A'", "ONE 1.0 'A'"},
      {"empty", "", ""},
      {"an escape sequence", "\x1b[31mRED", "\\x1b[31mRED"},
      {"a backslash is doubled", "A\\x1b", "A\\\\x1b"},
      {"carriage return, tab, line feed", "\r\t\n", "\\x0d\\x09\\x0a"},
      {"NUL and DEL", std::string("\0\x7f", 2), "\\x00\\x7f"},
      {"bytes of 128 and above, C1 controls included", "\x9b\xc3\xa9\xff", "\\x9b\\xc3\\xa9\\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(noisemodel::shown(c.text), c.expected);
  }
}

TEST(Shown, LongTextIsShortenedWithItsLength) {
  struct Case {
    const char* what;
    std::string text;
    // Counted in bytes of the input, not of the output: five escape bytes at limit 2 show two of
    // them, as eight characters.
    std::size_t limit;
    std::string expected;
  } const cases[] = {
      {"at the limit", "ABCD", 4, "ABCD"},
      {"one byte over", "ABCDE", 4, "ABCD...(5 bytes)"},
      {"escapes inside the shown part", "\x1b\x1b\x1b\x1b\x1b", 2, "\\x1b\\x1b...(5 bytes)"},
      {"the default limit", std::string(1000, 'A'), noisemodel::SHOWN_LIMIT,
       std::string(noisemodel::SHOWN_LIMIT, 'A') + "...(1000 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(noisemodel::shown(c.text, c.limit), c.expected);
  }
  // The same result when the limit is left to its default argument.
  EXPECT_EQ(noisemodel::shown(std::string(1000, 'A')),
            std::string(noisemodel::SHOWN_LIMIT, 'A') + "...(1000 bytes)");
}

TEST(Utf8, TheFirstByteOutsideWellFormedUtf8) {
  constexpr std::size_t NONE = std::string_view::npos;
  struct Case {
    const char* what;
    // The last row splits its literal after \xE2 because a hex escape takes in every hex digit
    // that follows, the A included.
    std::string text;
    // Offset where the bad sequence starts, not where it breaks: ok and a cut three-byte form give
    // 2, not 4.
    std::size_t error;
  } const cases[] = {
      {"ASCII", "abc", NONE},
      {"two, three and four bytes", "\xC3\xB8\xE2\x82\xAC\xF0\x9F\x93\xBB", NONE},
      {"a Latin-1 byte", "caf\xE9", 3},
      {"a continuation byte alone", "a\x80", 1},
      {"an overlong slash", "\xC0\xAF", 0},
      {"an overlong three-byte form", "\xE0\x80\xAF", 0},
      {"a surrogate", "x\xED\xA0\x80", 1},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"cut short at the end", "ok\xE2\x82", 2},
      {"a sequence broken by ASCII",
       "\xE2"
       "A\xAC",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(noisemodel::utf8_error(c.text), c.error);
  }
}

}  // namespace
