// Free-form list input: the separator rules, null values and repeat counts, texts, and the
// input errors of number and text answers.
#include "noisemodel/list_input.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace {

using noisemodel::INT;
using noisemodel::ListInputError;
using noisemodel::REAL;
using noisemodel::StringLines;
using noisemodel::Target;

// Copies by length, since a filled text takes up all 40 characters with no closing null, so the
// trailing spaces are compared as well.
std::string text_of(const std::array<char, 40>& name) {
  return std::string(name.data(), 40);
}

TEST(ListInput, LocationAnswerInAnyOfItsForms) {
  // The six characters of the text and 34 spaces make up the 40 of the target.
  const std::string expected = "SITE A" + std::string(34, ' ');
  // In order: spaces, commas, commas with spaces around them, blank lines between the values,
  // tabs, and a last line without a line end. The tab form also carries more items than there are
  // targets, and these must stay unread without an error.
  for (const char* input : {"35.0 -75.25 'SITE A'\n", "35.0,-75.25,'SITE A'\n",
                            "35.0 , -75.25 ,'SITE A'\n", "\n35.0\n\n-75.25\n\n'SITE A'\n",
                            "  35.0\t-75.25\t'SITE A' 99 unread\n", "35.0 -75.25 'SITE A'"}) {
    SCOPED_TRACE(input);
    REAL latitude = 0.0F;
    REAL longitude = 0.0F;
    std::array<char, 40> name{};
    StringLines lines(input);
    const Target targets[] = {Target(latitude), Target(longitude), Target(name)};
    EXPECT_FALSE(noisemodel::read_list(lines, targets).has_value());
    EXPECT_EQ(latitude, 35.0F);
    EXPECT_EQ(longitude, -75.25F);
    EXPECT_EQ(text_of(name), expected);
  }
}

TEST(ListInput, NullValuesSlashAndRepeatCounts) {
  // A null value leaves its target as it was. In ",5" the comma ends an empty first value, so
  // first stays 11 and second becomes 5. "2*" stands for two null values, and in "1*, 6" the comma
  // belongs to the one null value before it. In "5,\n,6" the second comma closes a null value, so
  // second stays 22 and the 6 is not reached. A slash ends the read with the remaining targets
  // untouched, and a repeat count larger than the targets left, as in "3*9", is no error.
  struct Case {
    const char* input;
    INT first;
    INT second;
  };
  // Both targets hold 11 and 22 before the read.
  const Case cases[] = {
      {",5\n", 11, 5},    {"2*7\n", 7, 7},   {"/\n", 11, 22},     {"8 /\n", 8, 22},
      {"8/\n", 8, 22},    {"2*\n", 11, 22},  {",,\n", 11, 22},    {"3,,4\n", 3, 22},
      {"1 2 3\n", 1, 2},  {"1*5 6\n", 5, 6}, {"+5 -6\n", 5, -6},  {"5\n\n6\n", 5, 6},
      {"1*, 6\n", 11, 6}, {"3*9\n", 9, 9},   {"5,\n,6\n", 5, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // Neither 11 nor 22 occurs in an input, so an untouched target can be told from a filled one.
    INT first = 11;
    INT second = 22;
    StringLines lines(c.input);
    const Target targets[] = {Target(first), Target(second)};
    EXPECT_FALSE(noisemodel::read_list(lines, targets).has_value());
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
  }
}

// The first read takes the 1 and drops the rest of its line, so the second read gets 4 and not 2.
TEST(ListInput, EveryReadBeginsOnAFreshLine) {
  StringLines lines("1 2 3\n4\n");
  INT value = 0;
  const Target target[] = {Target(value)};
  ASSERT_FALSE(noisemodel::read_list(lines, target).has_value());
  EXPECT_EQ(value, 1);
  ASSERT_FALSE(noisemodel::read_list(lines, target).has_value());
  EXPECT_EQ(value, 4);
}

TEST(ListInput, QuotedTexts) {
  struct Case {
    const char* input;
    const char* first;  // 12 characters
    const char* second;
  };
  // A doubled apostrophe gives one, and the 14 letters of the second row are cut to 12. Commas,
  // spaces and slashes between apostrophes are plain characters. A text may run over a line end,
  // which adds nothing to it: NORTH and FIELD join up. An empty text is a value and not a null
  // value, so it fills its target with spaces.
  const Case cases[] = {
      {"'O''HARE' 'B'\n", "O'HARE      ", "B           "},
      {"'ABCDEFGHIJKLMN','B'\n", "ABCDEFGHIJKL", "B           "},
      {"'A, B  /' ''\n", "A, B  /     ", "            "},
      {"'NORTH\nFIELD' 'B'\n", "NORTHFIELD  ", "B           "},
      {"2*'AB'\n", "AB          ", "AB          "},
      {"'A'\t'B'\n", "A           ", "B           "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::array<char, 12> first{};
    std::array<char, 12> second{};
    StringLines lines(c.input);
    const Target targets[] = {Target(first), Target(second)};
    EXPECT_FALSE(noisemodel::read_list(lines, targets).has_value());
    EXPECT_EQ(std::string(first.data(), 12), c.first);
    EXPECT_EQ(std::string(second.data(), 12), c.second);
  }
}

TEST(ListInput, InputErrors) {
  struct Case {
    const char* input;
    // Up to three letters and the closing null, which ends the loop that builds the targets.
    char kinds[4];  // i integer, r REAL, t text
    ListInputError::Kind kind;
    const char* detail;
  };
  using K = ListInputError::Kind;
  // Shared by the rows that run out of input: nothing at all, blank lines alone, one value for two
  // targets, and a text whose closing apostrophe never comes.
  const char* end = "end of input before the answer was complete";
  const Case cases[] = {
      {"1.0\n", "i", K::bad_value, "'1.0' is not an integer"},
      {"ONE\n", "i", K::bad_value, "'ONE' is not an integer"},
      {"99999999999\n", "i", K::bad_value, "'99999999999' is outside the range of an integer"},
      {"'5'\n", "i", K::bad_value, "a text in apostrophes is not an integer"},
      {"'5.0'\n", "r", K::bad_value, "a text in apostrophes is not a number"},
      {"inf\n", "r", K::bad_value, "'inf' is not a number"},
      {"4E38\n", "r", K::bad_value, "'4E38' is too large for a REAL"},
      {"SITE\n", "t", K::bad_value, "'SITE' is not a text in apostrophes"},
      {"0*5\n", "ii", K::bad_value, "'0' is not a positive repeat count"},
      {"", "i", K::end_of_input, end},
      {"\n\n", "i", K::end_of_input, end},
      {"5\n", "ii", K::end_of_input, end},
      {"'ABC\nDEF\n", "t", K::end_of_input, end},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    INT integers[3] = {};
    REAL reals[3] = {};
    std::array<char, 8> texts[3] = {};
    std::vector<Target> targets;
    // The position in kinds also picks the storage, so "ii" fills integers[0] and integers[1].
    for (int i = 0; c.kinds[i] != '\0'; ++i) {
      if (c.kinds[i] == 'i') targets.emplace_back(integers[i]);
      if (c.kinds[i] == 'r') targets.emplace_back(reals[i]);
      if (c.kinds[i] == 't') targets.emplace_back(std::span<char>(texts[i]));
    }
    StringLines lines(c.input);
    const auto error = noisemodel::read_list(lines, targets);
    // Must stop the test when there is no error, as the next lines look into the optional.
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, c.kind);
    EXPECT_EQ(error->detail, c.detail);
  }
}

// The 5 is stored before the X is refused; a failed read does not put back what it has already
// filled.
TEST(ListInput, TargetsFilledBeforeAnErrorKeepTheirValues) {
  INT first = 0;
  INT second = 0;
  StringLines lines("5 X\n");
  const Target targets[] = {Target(first), Target(second)};
  ASSERT_TRUE(noisemodel::read_list(lines, targets).has_value());
  EXPECT_EQ(first, 5);
}

}  // namespace
