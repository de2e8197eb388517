// Writing a file whole or not at all, as the tools write coefficient files and outputs: through
// symbolic links, into missing folders, over write-protected files, and while a terminating
// signal arrives.
#include "atomic_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "test_database.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The temporary files left in a folder.
std::vector<std::string> temporaries(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".tmp-") != std::string::npos) found.push_back(name);
  }
  return found;
}

// A symbolic link is followed and its target written, the link kept (it was once replaced by a
// plain file); a link into a missing folder is an error (it was once "written" with success).
TEST(WriteFile, FollowsLinksAndRefusesWhatItCannotWrite) {
  const std::vector<unsigned char> bytes = {1, 2, 3, 4};
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> prepare;
    const char* written;  // the path the call writes
    bool success;
    const char* target;  // where the bytes must be, or the reason's text on failure
  };
  const Case cases[] = {
      {"a plain new file", [](const fs::path&) {}, "new", true, "new"},
      {"a link to a file",
       [](const fs::path& f) {
         std::ofstream(f / "real") << "old";
         fs::create_symlink("real", f / "link");
       },
       "link", true, "real"},
      {"a chain of links into a subfolder",
       [](const fs::path& f) {
         fs::create_directory(f / "sub");
         std::ofstream(f / "sub" / "real") << "old";
         fs::create_symlink("sub/real", f / "first");
         fs::create_symlink("first", f / "second");
       },
       "second", true, "sub/real"},
      {"a link to a file not yet there",
       [](const fs::path& f) { fs::create_symlink("later", f / "link"); }, "link", true, "later"},
      {"a link into a missing folder",
       [](const fs::path& f) { fs::create_symlink("nowhere/file", f / "link"); }, "link", false,
       "is a symbolic link into a missing folder"},
      {"a missing folder", [](const fs::path&) {}, "nowhere/file", false, "no such folder"},
      {"a folder", [](const fs::path& f) { fs::create_directory(f / "dir"); }, "dir", false,
       "is a folder"},
      {"a link to a folder",
       [](const fs::path& f) {
         fs::create_directory(f / "dir");
         fs::create_symlink("dir", f / "link");
       },
       "link", false, "is a symbolic link to a folder"},
      // (/dev/null was once replaced by a plain file; a pipe stands for every such file here.)
      {"a named pipe", [](const fs::path& f) { ASSERT_EQ(mkfifo((f / "pipe").c_str(), 0600), 0); },
       "pipe", false, "is not a plain file but a device, a pipe or a socket"},
      {"a link to a named pipe",
       [](const fs::path& f) {
         ASSERT_EQ(mkfifo((f / "pipe").c_str(), 0600), 0);
         fs::create_symlink("pipe", f / "link");
       },
       "link", false, "which is not a plain file"},
      {"a loop of links",
       [](const fs::path& f) {
         fs::create_symlink("b", f / "a");
         fs::create_symlink("a", f / "b");
       },
       "a", false, "too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testdb::TempFolder folder;
    c.prepare(folder.path());
    std::string reason;
    EXPECT_EQ(noisetools::write_file_atomically(folder.path() / c.written, bytes, reason),
              c.success);
    if (c.success) {
      EXPECT_EQ(read_file(folder.path() / c.target), std::string("\1\2\3\4"));
      if (std::string(c.written) != c.target) {
        EXPECT_TRUE(fs::is_symlink(folder.path() / c.written));
      }
    } else {
      EXPECT_NE(reason.find(c.target), std::string::npos) << reason;
      if (fs::exists(fs::symlink_status(folder.path() / "pipe"))) {
        EXPECT_TRUE(fs::is_fifo(folder.path() / "pipe"));
      }
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
  }
}

// A file that is replaced keeps its permissions; a write-protected one is not replaced.
TEST(WriteFile, KeepsThePermissionsOfTheFileItReplaces) {
  testdb::TempFolder folder;
  const fs::path file = folder.path() / "ISCOF1";
  std::ofstream(file) << "old";
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::string reason;
  const std::vector<unsigned char> bytes(16, 7);
  ASSERT_TRUE(noisetools::write_file_atomically(file, bytes, reason)) << reason;
  EXPECT_EQ(fs::status(file).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  if (geteuid() == 0) GTEST_SKIP() << "write protection does not hold for root";
  fs::permissions(file, fs::perms::owner_read);
  EXPECT_FALSE(noisetools::write_file_atomically(file, std::vector<unsigned char>(4, 1), reason));
  EXPECT_EQ(reason, "is write-protected");
  EXPECT_EQ(fs::file_size(file), 16U);
}

// SIGINT, SIGTERM and SIGHUP that arrive while the temporary file exists act only once it has
// been renamed: the process still ends by the signal, and leaves the finished file (or none),
// never a temporary file or a part of the file.
TEST(WriteFile, ATerminatingSignalLeavesNoTemporaryFile) {
  const std::vector<unsigned char> bytes(64 << 20, 0x5a);  // long enough to be caught mid-way
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    testdb::TempFolder folder;
    const fs::path file = folder.path() / "ISCOF1";
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      std::string reason;
      noisetools::write_file_atomically(file, bytes, reason);
      _exit(0);
    }
    // Wait until the temporary file is there, then send the signal.
    for (int n = 0; n < 2000 && temporaries(folder.path()).empty(); ++n) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(child, sig);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(temporaries(folder.path()).empty());
    if (fs::exists(file)) {
      EXPECT_EQ(fs::file_size(file), bytes.size());
    }
  }
}

}  // namespace
