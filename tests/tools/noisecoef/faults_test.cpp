// noisecoef's fault table: the built tool run with its standard output into a pipe whose reader
// has gone or under a file-size limit, on data base files that are devices or pipes, with links
// planted in shared folders and over files it cannot replace. Every row expects the exit
// status, a message naming what failed, no death by a signal, and output files whole or absent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "planted_link.hpp"
#include "test_database.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Where the tool's standard output goes.
enum class Output {
  file,         // the file "stdout" of the folder
  closed_pipe,  // a pipe whose read end is closed before the tool starts
  fifo_reader,  // a named pipe "fifo" of the folder read by the test (the tool opens it itself)
};

struct Outcome {
  int status = -1;  // -1 when the tool ended by a signal
  int signal = 0;
  std::string err;
  std::string out;  // the standard output, when it went to the file
};

// Runs noisecoef with the arguments in folder, its standard input empty, SIGPIPE and SIGXFSZ
// at their default actions (as a shell leaves them), under an optional file-size limit in
// bytes. The error output is returned; a run still going after a minute is killed.
Outcome run_noisecoef(const fs::path& folder, const std::vector<std::string>& arguments,
                      Output output = Output::file, std::optional<rlim_t> file_size_limit = {}) {
  int pipe_ends[2] = {-1, -1};
  if (output == Output::closed_pipe && ::pipe(pipe_ends) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(folder.c_str()) != 0) _exit(126);
    for (const int s : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
    const int in = ::open("/dev/null", O_RDONLY);
    const int err = ::open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int out = -1;
    if (output == Output::closed_pipe) {
      ::close(pipe_ends[0]);
      out = pipe_ends[1];
    } else {
      out = ::open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (in < 0 || err < 0 || out < 0) _exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (file_size_limit) {
      const rlimit limit{*file_size_limit, *file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv;
    std::string program = NOISECOEF_PROGRAM;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (output == Output::closed_pipe) {
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
  }
  Outcome outcome;
  int status = 0;
  for (int waited = 0;; ++waited) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (waited == 60000) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  outcome.err = read_file(folder / "stderr");
  if (output == Output::file) outcome.out = read_file(folder / "stdout");
  return outcome;
}

// The names of the files of a folder, the tool's own stdout and stderr aside.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != "stdout" && name != "stderr") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A write into a pipe whose reader has gone, or past a file-size limit, is a failed write: a
// message and status 1 (2 for diff, whose trouble is 2), never SIGPIPE or SIGXFSZ; a file
// written meanwhile is whole or absent, and no temporary file stays.
TEST(NoisecoefFaults, WritesThatCannotBeDone) {
  const std::string demo = NOISE_DEMO_DIR;
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    Output output;
    std::optional<rlim_t> limit;
    int status;
    const char* message;
    const char* written;  // a file the run writes in its folder, whole or absent
  };
  const Case cases[] = {
      {"dump into a closed pipe",
       {"dump", demo + "/ISCOF1"},
       Output::closed_pipe,
       {},
       1,
       "noisecoef: cannot write the standard output: the reader closed the pipe\n",
       nullptr},
      {"check into a closed pipe",
       {"check", demo},
       Output::closed_pipe,
       {},
       1,
       "noisecoef: cannot write the standard output: the reader closed the pipe\n",
       nullptr},
      {"diff into a closed pipe",
       {"diff", demo, demo},
       Output::closed_pipe,
       {},
       2,
       "noisecoef: cannot write the standard output: the reader closed the pipe\n",
       nullptr},
      {"--help into a closed pipe",
       {"--help"},
       Output::closed_pipe,
       {},
       1,
       "noisecoef: cannot write the standard output: the reader closed the pipe\n",
       nullptr},
      {"dump past the limit",
       {"dump", demo + "/ISCOF1"},
       Output::file,
       4096,
       1,
       "noisecoef: cannot write the standard output: the file-size limit is reached\n",
       nullptr},
      {"demo past the limit",
       {"demo", "."},
       Output::file,
       4096,
       1,
       "noisecoef: cannot write ./ISCOF1: the file-size limit is reached; nothing written\n",
       "ISCOF1"},
      {"build past the limit",
       {"build", "text.csv", "-o", "ISCOF2"},
       Output::file,
       4096,
       1,
       "noisecoef: cannot write ISCOF2: the file-size limit is reached\n",
       "ISCOF2"},
      {"demo into a closed pipe",
       {"demo", "."},
       Output::closed_pipe,
       {},
       1,
       "noisecoef: cannot write the standard output: the reader closed the pipe\n",
       "ISCOF1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testdb::TempFolder folder;
    // The text of a whole season file, for build.
    ASSERT_EQ(run_noisecoef(folder.path(), {"dump", demo + "/ISCOF2"}).status, 0);
    fs::rename(folder.path() / "stdout", folder.path() / "text.csv");
    const Outcome o = run_noisecoef(folder.path(), c.arguments, c.output, c.limit);
    EXPECT_EQ(o.signal, 0);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    if (c.written != nullptr && fs::exists(folder.path() / c.written)) {
      EXPECT_EQ(read_file(folder.path() / c.written), read_file(fs::path(demo) / c.written));
    }
    for (const std::string& name : listing(folder.path())) {
      EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    }
  }
}

// A data base file that is a device, a pipe or a socket is an error naming the file, found at
// once (a device such as /dev/zero never ends: reading it would never stop).
TEST(NoisecoefFaults, DatabaseFilesAreRegularFiles) {
  const std::string demo = NOISE_DEMO_DIR;
  struct Case {
    const char* what;
    const char* file;    // the file of the copied data base replaced
    const char* target;  // by a link to this, or a named pipe when empty
    std::vector<std::string> arguments;
    int status;
  };
  const Case cases[] = {
      {"check, ISCOF1 to /dev/zero", "ISCOF1", "/dev/zero", {"check", "db"}, 1},
      {"check, VDCOF2 a named pipe", "VDCOF2", "", {"check", "db"}, 1},
      {"diff, ISCOF3 to /dev/zero", "ISCOF3", "/dev/zero", {"diff", demo, "db"}, 2},
      {"dump of /dev/zero", "ISCOF1", "/dev/zero", {"dump", "db/ISCOF1"}, 1},
      {"dump of a named pipe", "ISCOF4", "", {"dump", "db/ISCOF4"}, 1},
      {"the base of fit",
       "ISCOF2",
       "/dev/zero",
       {"fit", "grid.csv", "--block", "1", "--base", "db/ISCOF2", "-o", "out"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testdb::TempFolder folder;
    const fs::path db = folder.path() / "db";
    fs::copy(demo, db);
    fs::remove(db / c.file);
    if (*c.target != 0) {
      fs::create_symlink(c.target, db / c.file);
    } else {
      ASSERT_EQ(mkfifo((db / c.file).c_str(), 0600), 0);
    }
    std::ofstream(folder.path() / "grid.csv") << "0,0,40\n";
    const Outcome o = run_noisecoef(folder.path(), c.arguments);
    EXPECT_EQ(o.status, c.status) << o.err;
    // check reports a defect on the standard output, the others on the error output.
    const std::string said = o.out + o.err;
    EXPECT_NE(said.find(std::string(c.file) + ": "), std::string::npos) << said;
    EXPECT_NE(said.find("not a regular file"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(folder.path() / "out"));
  }
}

// Inputs without an end or far too long: build of /dev/zero reached 16 GB, and a text of 300 MB
// took 8 GB before it said std::bad_alloc. A device is refused unread, a text or grid longer
// than the tool reads is refused at its limit, naming the file; nothing is written.
TEST(NoisecoefFaults, InputsAreBounded) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string said;
  };
  const Case cases[] = {
      {"build of /dev/zero",
       {"build", "/dev/zero", "-o", "out"},
       "noisecoef: /dev/zero: is a device, not a file\n"},
      {"build of a terminal-like device",
       {"build", "/dev/null", "-o", "out"},
       "noisecoef: /dev/null: is a device, not a file\n"},
      {"build of a text longer than 4 MiB",
       {"build", "long.csv", "-o", "out"},
       "noisecoef: long.csv: is longer than 4194304 bytes, the most that is read\n"},
      {"fit of /dev/zero", {"fit", "/dev/zero", "--block", "1", "-o", "out"}, "/dev/zero"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testdb::TempFolder folder;
    {
      std::ofstream long_text(folder.path() / "long.csv");
      const std::string line = "# a comment line of a dump text that goes on and on\n";
      for (std::size_t n = 0; n * line.size() <= (4u << 20); ++n) long_text << line;
    }
    const Outcome o = run_noisecoef(folder.path(), c.arguments);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.signal, 0);
    EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(folder.path() / "out"));
  }
}

// Links in a shared folder as the kernel protects them: a link another user planted in a
// sticky, world-writable folder is refused, naming it, and its target is untouched.
TEST(NoisecoefFaults, ALinkPlantedByAnotherUserIsRefused) {
  testdb::TempFolder folder;
  const fs::path shared = folder.path() / "shared";
  const fs::path victim = folder.path() / "victim";
  std::ofstream(victim) << "precious";
  const std::string skipped = testdb::plant_link_as_another_user(folder.path(), "ISCOF1", victim);
  if (!skipped.empty()) GTEST_SKIP() << skipped;
  const std::string demo = NOISE_DEMO_DIR;
  ASSERT_EQ(run_noisecoef(folder.path(), {"dump", demo + "/ISCOF1"}).status, 0);
  fs::rename(folder.path() / "stdout", folder.path() / "text.csv");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"build", "text.csv", "-o", "shared/ISCOF1"},
        std::vector<std::string>{"demo", "--force", "shared"}}) {
    SCOPED_TRACE(arguments[0]);
    const Outcome o = run_noisecoef(folder.path(), arguments);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find("symbolic link shared/ISCOF1"), std::string::npos) << o.err;
    EXPECT_EQ(read_file(victim), "precious");
    // demo is all or nothing: none of the other seven files was written.
    EXPECT_FALSE(fs::exists(shared / "ISCOF2"));
  }
}

// demo --force over a data base with one file it cannot replace changes nothing: every file is
// written before any is renamed into place.
TEST(NoisecoefFaults, DemoIsAllOrNothing) {
  testdb::TempFolder folder;
  const fs::path db = folder.path() / "db";
  fs::create_directory(db);
  testdb::write_default_database(db);
  // A file that cannot be replaced: write-protected for a user, a folder in its place for root
  // (for whom no file is write-protected).
  if (geteuid() == 0) {
    fs::remove(db / "VDCOF4");
    fs::create_directory(db / "VDCOF4");
  } else {
    ASSERT_EQ(chmod((db / "VDCOF4").c_str(), 0444), 0);
  }
  const auto contents = [&db] {
    std::vector<std::string> files;
    for (const std::string& name : listing(db)) {
      files.push_back(name + ":" +
                      (fs::is_directory(db / name) ? "a folder" : read_file(db / name)));
    }
    return files;
  };
  const std::vector<std::string> before = contents();
  const Outcome o = run_noisecoef(folder.path(), {"demo", "--force", "db"});
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_NE(o.err.find("db/VDCOF4"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("nothing written"), std::string::npos) << o.err;
  EXPECT_EQ(contents(), before);
}

// Messages show a path's control bytes escaped.
TEST(NoisecoefFaults, PathsInMessagesAreEscaped) {
  testdb::TempFolder folder;
  const Outcome o = run_noisecoef(folder.path(), {"dump", "evil\x1b[2Jname"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("evil\\x1b[2Jname: no such file"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find('\x1b'), std::string::npos) << o.err;
  // The parser's misuse messages too.
  const Outcome misuse = run_noisecoef(folder.path(), {"check", ".", "extra\x1b[2J"});
  EXPECT_EQ(misuse.status, 2);
  EXPECT_NE(misuse.err.find("extra\\x1b[2J"), std::string::npos) << misuse.err;
  EXPECT_EQ(misuse.err.find('\x1b'), std::string::npos) << misuse.err;
}

}  // namespace
