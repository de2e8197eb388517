// The programs' loads of the season and Vd files: the statuses of the working folder's files,
// a missing file created empty, and the files that are the error stop.
#include "noisemodel/data_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "test_database.hpp"
#include "test_session.hpp"

namespace {

namespace fs = std::filesystem;
using noisemodel::INT;
using noisemodel::Session;

struct Load {
  const char* name;  // the file name without its number
  std::size_t values;
  std::function<INT(INT file_number, const Session&)> load;
};

const Load LOADS[] = {
    {"ISCOF", noisemodel::COEFFS::VALUES,
     [](INT number, const Session& session) {
       noisemodel::COEFFS coeffs{};
       return noisemodel::LOADCOEFFS(number, coeffs, session);
     }},
    {"VDCOF", noisemodel::VDCOF::VALUES,
     [](INT number, const Session& session) {
       noisemodel::VDCOF vdcof{};
       return noisemodel::LOADVDCOF(number, vdcof, session);
     }},
};

TEST(DataFiles, StatusesOfTheWorkingFolder) {
  for (const Load& l : LOADS) {
    SCOPED_TRACE(l.name);
    testdb::TempFolder folder;
    testdb::FolderSession s(folder.path());
    const auto file = [&](int n) { return folder.path() / (l.name + std::to_string(n)); };
    testdb::write_reals(file(1), testdb::numbered_reals(l.values));
    EXPECT_EQ(l.load(1, s.session), 0) << "a whole file";
    testdb::write_reals(file(2), testdb::numbered_reals(l.values - 1));
    EXPECT_LT(l.load(2, s.session), 0) << "a short file";
    // A folder of that name opens but cannot be read.
    fs::create_directory(file(3));
    EXPECT_GT(l.load(3, s.session), 0) << "a folder";
    // Only the four files of a data base exist.
    EXPECT_GT(l.load(0, s.session), 0);
    EXPECT_GT(l.load(5, s.session), 0);
  }
}

TEST(DataFiles, MissingFileIsCreatedEmptyAndEndsAtOnce) {
  for (const Load& l : LOADS) {
    SCOPED_TRACE(l.name);
    testdb::TempFolder folder;
    testdb::FolderSession s(folder.path());
    const fs::path file = folder.path() / (std::string(l.name) + "4");
    EXPECT_LT(l.load(4, s.session), 0);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), 0U);
    // The empty file left behind reads as empty the next time too.
    EXPECT_LT(l.load(4, s.session), 0);
  }
}

TEST(DataFiles, FileThatCanNeitherBeOpenedNorCreatedIsTheErrorStop) {
  for (const Load& l : LOADS) {
    SCOPED_TRACE(l.name);
    testdb::TempFolder folder;
    const std::string name = std::string(l.name) + "3";
    fs::create_symlink(folder.path() / "missing" / name, folder.path() / name);
    testdb::FolderSession s(folder.path());
    const auto end = testdb::stop_of([&] { l.load(3, s.session); });
    ASSERT_TRUE(end) << "the load returned";
    EXPECT_EQ(end->kind, noisemodel::ProgramEnd::Kind::error);
    EXPECT_EQ(end->status, 1);
    EXPECT_EQ(end->file, name);
  }
}

}  // namespace
