// Writing a file whole or not at all, as the tools write coefficient files and outputs: through
// symbolic links, into missing folders, over write-protected files, and while a terminating
// signal arrives.
#include "atomic_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "noisemodel/signals_held.hpp"
#include "planted_link.hpp"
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

// A symbolic link is followed and its target written, the link kept (not replaced by a plain
// file); a link into a missing folder is an error, not a success that wrote nothing.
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

namespace {

// A pipe, a terminal or a device is written where it is, not replaced through a temporary file:
// a named pipe (and a link to one) stays a pipe and its reader gets the bytes, /dev/null stays
// the device.
TEST(WriteFile, WritesAPipeOrADeviceDirectly) {
  const std::vector<unsigned char> bytes = {'n', 'o', 'i', 's', 'e'};
  for (const char* written : {"pipe", "link"}) {
    SCOPED_TRACE(written);
    testdb::TempFolder folder;
    const fs::path pipe = folder.path() / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    fs::create_symlink("pipe", folder.path() / "link");
    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string reason;
    EXPECT_TRUE(noisetools::write_file_atomically(folder.path() / written, bytes, reason))
        << reason;
    char got[16] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 5);
    EXPECT_EQ(std::string(got, 5), "noise");
    close(reader);
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_TRUE(temporaries(folder.path()).empty());
  }
  std::string reason;
  EXPECT_TRUE(noisetools::write_file_atomically("/dev/null", bytes, reason)) << reason;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A link planted in a sticky, world-writable folder by another user is not followed (its target
// would be written with the rights of the user who runs the tool); the user's own link there is
// followed, as the kernel would.
TEST(WriteFile, RefusesALinkAnotherUserPlantedInASharedFolder) {
  testdb::TempFolder folder;
  const fs::path shared = folder.path() / "shared";
  const fs::path victim = folder.path() / "victim";
  std::ofstream(victim) << "precious";
  const std::string skipped = testdb::plant_link_as_another_user(folder.path(), "output", victim);
  if (!skipped.empty()) GTEST_SKIP() << skipped;

  const std::vector<unsigned char> bytes = {'x'};
  std::string reason;
  EXPECT_FALSE(noisetools::write_file_atomically(shared / "output", bytes, reason));
  EXPECT_NE(reason.find("symbolic link " + (shared / "output").string()), std::string::npos)
      << reason;
  EXPECT_NE(reason.find("another user"), std::string::npos) << reason;
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_TRUE(fs::is_symlink(shared / "output"));
  EXPECT_TRUE(temporaries(shared).empty());

  fs::create_symlink(victim, shared / "mine");
  EXPECT_TRUE(noisetools::write_file_atomically(shared / "mine", bytes, reason)) << reason;
  EXPECT_EQ(read_file(victim), "x");
}

// Several files are written all or nothing: a failure of any before the renames (here a folder
// where a file should be, or a file-size limit) leaves every path as it was, and no temporary
// file.
TEST(WriteFile, SeveralFilesAllOrNothing) {
  const std::vector<unsigned char> small(100, 's');
  const std::vector<unsigned char> large(20000, 'l');
  testdb::TempFolder folder;
  const fs::path a = folder.path() / "a", b = folder.path() / "b", c = folder.path() / "c";
  std::ofstream(a) << "old a";
  fs::create_directory(b);
  std::vector<noisetools::FileToWrite> files = {{a, small}, {b, small}, {c, small}};
  std::size_t failed = 9;
  std::string reason;
  EXPECT_FALSE(noisetools::write_files_atomically(files, failed, reason));
  EXPECT_EQ(failed, 1U);
  EXPECT_NE(reason.find("is a folder"), std::string::npos) << reason;
  EXPECT_EQ(read_file(a), "old a");
  EXPECT_FALSE(fs::exists(c));
  EXPECT_TRUE(temporaries(folder.path()).empty());

  // Past a file-size limit of 4096 bytes in the second file (the limit holds in a child).
  fs::remove(b);
  files = {{a, small}, {b, large}, {c, small}};
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    noisemodel::make_failed_writes_errors();
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::size_t which = 0;
    std::string why;
    const bool written = noisetools::write_files_atomically(files, which, why);
    _exit(!written && which == 1 && why == "the file-size limit is reached" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_file(a), "old a");
  EXPECT_FALSE(fs::exists(b));
  EXPECT_FALSE(fs::exists(c));
  EXPECT_TRUE(temporaries(folder.path()).empty());

  EXPECT_TRUE(noisetools::write_files_atomically(files, failed, reason)) << reason;
  EXPECT_EQ(read_file(a), std::string(100, 's'));
  EXPECT_EQ(fs::file_size(b), 20000U);
  EXPECT_EQ(read_file(c), std::string(100, 's'));
}

// A rename that fails after others succeeded (here onto a file that is a mount point) puts
// back the files renamed before it: the one replaced and the one that was new.
TEST(WriteFile, SeveralFilesPutBackWhenARenameFails) {
  testdb::TempFolder folder;
  const fs::path a = folder.path() / "a", fresh = folder.path() / "fresh";
  const fs::path mounted = folder.path() / "mounted", source = folder.path() / "source";
  std::ofstream(a) << "old a";
  std::ofstream(mounted) << "under";
  std::ofstream(source) << "mounted";
  if (::mount(source.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "no file can be mounted here";
  }
  const std::vector<unsigned char> bytes = {'n', 'e', 'w'};
  const std::vector<noisetools::FileToWrite> files = {{a, bytes}, {fresh, bytes}, {mounted, bytes}};
  std::size_t failed = 9;
  std::string reason;
  const bool written = noisetools::write_files_atomically(files, failed, reason);
  const std::string seen = read_file(mounted);
  ::umount(mounted.c_str());
  EXPECT_FALSE(written);
  EXPECT_EQ(failed, 2U);
  EXPECT_NE(reason.find("cannot rename the finished file onto it"), std::string::npos) << reason;
  EXPECT_EQ(reason.find("put back"), std::string::npos) << reason;
  EXPECT_EQ(read_file(a), "old a");
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(seen, "mounted");
  EXPECT_TRUE(temporaries(folder.path()).empty());
}

// Temporary names are unique (two outputs of one path at once get two names); a partial output
// of the same path left by an earlier run (older than this run, not locked) is removed with a
// note, while one still locked by a live run, a fresh one and other names are kept.
TEST(WriteFile, UniqueTemporaryNamesAndStaleOutputsRemoved) {
  testdb::TempFolder folder;
  const fs::path out = folder.path() / "out";
  {
    noisetools::OutputFile first(out), second(out);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(temporaries(folder.path()).size(), 2U);
    const std::vector<unsigned char> one = {'1'}, two = {'2'};
    EXPECT_TRUE(first.write(one) && first.commit());
    EXPECT_TRUE(second.write(two) && second.commit());
  }
  EXPECT_EQ(read_file(out), "2");
  EXPECT_TRUE(temporaries(folder.path()).empty());

  const auto plant = [&](const std::string& name, bool old) {
    const fs::path p = folder.path() / name;
    std::ofstream(p) << "partial";
    if (old) {
      const timespec an_hour_ago[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
      utimensat(AT_FDCWD, p.c_str(), an_hour_ago, 0);
    }
    return p;
  };
  const fs::path stale = plant(".out.tmp-Ab3xYz", true);
  const fs::path locked = plant(".out.tmp-Lk9qQq", true);
  const fs::path fresh = plant(".out.tmp-Nw0wNw", false);
  const fs::path other = plant(".other.tmp-Ab3xYz", true);
  // Held as a run holds its temporary file: a write lock of its open file.
  const int held = open(locked.c_str(), O_RDWR);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lock), 0);
  noisetools::Notes notes;
  std::string reason;
  const std::vector<unsigned char> bytes = {'w'};
  EXPECT_TRUE(noisetools::write_file_atomically(out, bytes, reason, &notes)) << reason;
  close(held);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(locked));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(other));
  ASSERT_EQ(notes.size(), 1U);
  EXPECT_NE(notes[0].find("removed " + stale.string() + ", a partial output of " + out.string()),
            std::string::npos)
      << notes[0];
}

}  // namespace
