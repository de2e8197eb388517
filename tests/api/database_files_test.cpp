// The value API's data base opens its files only when they are regular files: a device or a
// pipe in place of a season file is an error naming the file, found at once (a device such as
// /dev/zero would otherwise be hashed for ever), and in place of a Vd file the reason why the
// bandwidth quantities cannot be given.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
