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

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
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
       "the standard output cannot be written: Broken pipe",
       nullptr},
      {"check into a closed pipe",
       {"check", demo},
       Output::closed_pipe,
       {},
       1,
       "the standard output cannot be written: Broken pipe",
       nullptr},
      {"diff into a closed pipe",
       {"diff", demo, demo},
       Output::closed_pipe,
       {},
       2,
       "the standard output cannot be written: Broken pipe",
       nullptr},
      {"--help into a closed pipe",
       {"--help"},
       Output::closed_pipe,
       {},
       1,
       "the standard output cannot be written",
       nullptr},
      {"dump past the limit",
       {"dump", demo + "/ISCOF1"},
       Output::file,
       4096,
       1,
       "the standard output cannot be written: File too large",
       nullptr},
      {"demo past the limit", {"demo", "."}, Output::file, 4096, 1, "File too large", "ISCOF1"},
      {"build past the limit",
       {"build", "text.csv", "-o", "ISCOF2"},
       Output::file,
       4096,
       1,
       "File too large",
       "ISCOF2"},
      {"demo into a closed pipe",
       {"demo", "."},
       Output::closed_pipe,
       {},
       1,
       "the standard output cannot be written: Broken pipe",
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

}  // namespace
