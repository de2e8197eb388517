// The one process runner of the tests: a built program run as a child process in a working
// folder, with no arguments, PATH only in its environment and every signal at its default
// action, as from a shell. Its standard input is a pipe the test feeds; its standard output and
// error output are collected.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace testproc {

// How a child program ended.
struct ProcessOutcome {
  int status = -1;         // exit status; -1 when the process ended by a signal
  int signal = 0;          // the signal that ended it
  bool timed_out = false;  // it was still running at the end of the time allowed, and killed
  std::string out;         // standard output
  std::string err;         // standard error output
};

// Where the standard output of a child program goes.
struct ChildOutput {
  const char* file = nullptr;  // this file instead of the pipe the test reads
  bool closed = false;         // the pipe, with its read end closed before the program starts
};

// A program running as a child process, fed and watched step by step.
class Child {
 public:
  // file_size_limit caps the size of any file the program writes.
  Child(std::string_view executable, const std::filesystem::path& folder,
        std::optional<std::size_t> file_size_limit = {}, ChildOutput output = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void write_input(std::string_view bytes);
  void close_input();
  // Reads the standard output until text has appeared in it the given number of times;
  // false when the output ends first.
  bool read_output_until(std::string_view text, int occurrences = 1);
  // Waits until the program is blocked reading its standard input (where the host shows it);
  // a failure of the test when it never is.
  void wait_until_reading();
  // Waits until the program is blocked in a write (where the host shows it).
  void wait_until_writing();
  void send(int signal);
  // Waits until a signal sent has taken effect: the program has ended, or it holds the signal
  // back (blocked and pending) to act on it later.
  void wait_until_signal_taken(int signal);
  // Closes the input, reads what remains and waits for the end; a program still running after
  // the timeout is killed.
  ProcessOutcome finish(std::chrono::seconds timeout = std::chrono::seconds(120));
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string out_text_;
  std::string err_text_;

  // Waits until the host shows the program in this system call (its number, and optionally
  // its first argument).
  void wait_until_in_system_call(std::string_view number, std::string_view first_argument);
};

// Runs the executable in the folder on the input and waits for its end.
ProcessOutcome run_executable(std::string_view executable, const std::filesystem::path& folder,
                              std::string_view input,
                              std::optional<std::size_t> file_size_limit = {});

}  // namespace testproc
