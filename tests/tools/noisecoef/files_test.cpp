// Reading a file of the data base as the programs read it.
#include "files.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "test_database.hpp"

namespace {

namespace fs = std::filesystem;

// A file of the data base is read as the programs read it: its start, whatever its length; the
// rest is counted, not held (a dump of a file of some GB once took as much memory, or ended in
// "std::bad_alloc").
TEST(ReadStart, HoldsTheStartAndCountsTheRest) {
  testdb::TempFolder folder;
  { std::ofstream(folder.path() / "long", std::ios::binary) << "ABCDEFGH"; }
  fs::resize_file(folder.path() / "long", std::uintmax_t{1} << 32);  // sparse, 4 GiB
  std::ofstream(folder.path() / "short", std::ios::binary) << "ABC";
  struct Case {
    const char* file;
    std::size_t limit;
    const char* start;
    std::uintmax_t length;
  };
  const Case cases[] = {
      {"long", 4, "ABCD", std::uintmax_t{1} << 32},
      {"short", 4, "ABC", 3},
      {"short", 3, "ABC", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string reason;
    const auto start = noisecoef::read_start(folder.path() / c.file, c.limit, reason);
    ASSERT_TRUE(start.has_value()) << reason;
    EXPECT_EQ(std::string(start->bytes.begin(), start->bytes.end()), c.start);
    EXPECT_EQ(start->length, c.length);
  }
  std::string reason;
  EXPECT_FALSE(noisecoef::read_start(folder.path() / "missing", 4, reason).has_value());
  EXPECT_EQ(reason, "no such file");
}

}  // namespace
