// The value API's data base opens its files only when they are regular files: a device or a
// pipe in place of a season file is an error naming the file, found at once (a device such as
// /dev/zero would otherwise be hashed for ever), and in place of a Vd file the reason why the
// bandwidth quantities cannot be given.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "noisemodel/api.hpp"
#include "test_database.hpp"

namespace {

namespace fs = std::filesystem;

TEST(DatabaseFiles, OnlyRegularFilesAreRead) {
  struct Case {
    const char* file;
    bool device;  // a link to /dev/zero, else a named pipe
  };
  const Case cases[] = {{"ISCOF1", true}, {"ISCOF3", false}, {"VDCOF2", true}, {"VDCOF4", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    testdb::TempFolder folder;
    testdb::write_default_database(folder.path());
    const fs::path file = folder.path() / c.file;
    fs::remove(file);
    if (c.device) {
      fs::create_symlink("/dev/zero", file);
    } else {
      ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    }
    const std::string expected = std::string(c.file) + " (" + file.string() +
                                 "): a device, a pipe or a socket, not a regular file";
    if (c.file[0] == 'I') {
      try {
        (void)noisemodel::Database::open(folder.path());
        ADD_FAILURE() << "opened";
      } catch (const noisemodel::DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
      }
    } else {
      const noisemodel::Database db = noisemodel::Database::open(folder.path());
      EXPECT_FALSE(db.has_vd());
      EXPECT_NE(db.vd_problem().find(expected), std::string::npos) << db.vd_problem();
    }
  }
}

// A sparse season file of a terabyte was hashed whole for minutes: a file far longer than its
// layout is refused at once, naming it, while a file with a little trailing data still opens.
TEST(DatabaseFiles, AFileFarLongerThanItsLayoutIsRefused) {
  struct Case {
    const char* file;
    std::uintmax_t size;
    bool opens;
  };
  const std::uintmax_t season = noisemodel::COEFFS::BYTES;
  const Case cases[] = {{"ISCOF2", season + (1u << 20), true},
                        {"ISCOF2", season + (1u << 20) + 1, false},
                        {"ISCOF4", std::uintmax_t{1} << 40, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " of " + std::to_string(c.size) + " bytes");
    testdb::TempFolder folder;
    testdb::write_default_database(folder.path());
    const fs::path file = folder.path() / c.file;
    std::error_code error;
    fs::resize_file(file, c.size, error);
    if (error) GTEST_SKIP() << "the file system cannot hold a sparse file of that size";
    try {
      const noisemodel::Database db = noisemodel::Database::open(folder.path());
      EXPECT_TRUE(c.opens);
      EXPECT_EQ(db.files()[1].bytes, c.size);
    } catch (const noisemodel::DatabaseError& e) {
      EXPECT_FALSE(c.opens) << e.what();
      const std::string expected = std::string(c.file) + " (" + file.string() +
                                   "): the file holds " + std::to_string(c.size) +
                                   " bytes, far more than the 13056 bytes of a season file";
      EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
    }
  }
}

}  // namespace
