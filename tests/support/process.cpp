// The one process runner of the tests: a built program run as a child process in a working
// folder, fed its standard input through a pipe, its outputs collected, watched step by step
// where a test needs it, and killed when it hangs.
#include "process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>

namespace testproc {

namespace {

// The message is built from errno, so the failing call must come directly before, with nothing
// between that could change it.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Reads what is there from a pipe into text; false at its end.
bool drain(int fd, std::string& text) {
  char buffer[65536];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  // An interrupted or empty read counts as still open, so pump keeps the descriptor and polls it
  // again.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  return false;
}

// Half a millisecond between two looks at a process, for at most 20 seconds.
constexpr int WAIT_ATTEMPTS = 40000;
void pause_briefly() {
  const timespec pause{0, 500000};
  ::nanosleep(&pause, nullptr);
}

// One round of feeding the input and collecting both outputs; returns when something moved.
void pump(int& in, std::string& pending, int& out, std::string& out_text, int& err,
          std::string& err_text, int timeout_ms = -1) {
  pollfd fds[3];
  nfds_t count = 0;
  int* owners[3];
  // Input is polled just while bytes are pending: a pipe with room is always writable, and poll
  // would then return at once without waiting for output.
  if (in >= 0 && !pending.empty()) {
    fds[count] = {in, POLLOUT, 0};
    owners[count++] = &in;
  }
  if (out >= 0) {
    fds[count] = {out, POLLIN, 0};
    owners[count++] = &out;
  }
  if (err >= 0) {
    fds[count] = {err, POLLIN, 0};
    owners[count++] = &err;
  }
  // With no descriptors and a timeout of -1, poll would wait for ever.
  if (count == 0) return;
  if (::poll(fds, count, timeout_ms) < 0) {
    check(errno == EINTR, "poll");
    return;
  }
  for (nfds_t i = 0; i < count; ++i) {
    // A hangup or error also sets revents, so a closed pipe reaches the read or write below, which
    // reports it.
    if (fds[i].revents == 0) continue;
    int& fd = *owners[i];
    if (&fd == &in) {
      const ssize_t n = ::write(in, pending.data(), pending.size());
      if (n > 0) {
        pending.erase(0, static_cast<std::size_t>(n));
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        pending.clear();  // the program has stopped reading
      }
    } else if (!drain(fd, &fd == &out ? out_text : err_text)) {
      ::close(fd);
      // The reference leads back to the caller's out or err, so -1 here stops later polling and a
      // second close by the destructor.
      fd = -1;
    }
  }
}

}  // namespace

Child::Child(std::string_view executable, const std::filesystem::path& folder,
             std::optional<std::size_t> file_size_limit, ChildOutput output) {
  // Without this, writing to a child that has closed its input would kill the test process; now
  // write fails with EPIPE and pump drops the rest.
  std::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  // Close-on-exec keeps the child from inheriting the write end of its own input, which would hide
  // the end of input from it. The dup2 copies do not carry the flag.
  check(::pipe2(in, O_CLOEXEC) == 0 && ::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0,
        "pipe");
  if (output.closed) {
    ::close(out[0]);
    out[0] = -1;
  }
  // Both strings are made before the fork, because allocating memory is not async-signal-safe.
  const std::string path(executable);
  const std::string where = folder.string();
  pid_ = ::fork();
  check(pid_ >= 0, "fork");
  if (pid_ == 0) {
    // Only async-signal-safe calls from here to the exec.
    ::dup2(in[0], 0);
    if (output.file == nullptr) {
      ::dup2(out[1], 1);
    } else {
      // There is no O_CREAT, so the file must exist. It is opened before the chdir, so a relative
      // name counts from the test's own folder, while a relative executable path counts from the
      // child's.
      const int fd = ::open(output.file, O_WRONLY);
      if (fd < 0) ::_exit(127);
      ::dup2(fd, 1);
    }
    ::dup2(err[1], 2);
    if (::chdir(where.c_str()) != 0) ::_exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The program starts with every signal at its default action, as from a shell, so that
    // what it ignores it ignores by itself.
    for (const int signal : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
    if (file_size_limit) {
      const rlimit cap{static_cast<rlim_t>(*file_size_limit),
                       static_cast<rlim_t>(*file_size_limit)};
      if (::setrlimit(RLIMIT_FSIZE, &cap) != 0) ::_exit(127);
    }
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    char env_path[] = "PATH=/usr/bin:/bin";
    char* const envp[] = {env_path, nullptr};
    ::execve(path.c_str(), argv, envp);
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The child's ends are closed here first; a write end still open in the parent would keep out_
  // and err_ from ever reaching their end. Making in_ non-blocking leaves the child's read end
  // blocking.
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  ::fcntl(in_, F_SETFL, O_NONBLOCK);
}

Child::~Child() {
  for (int fd : {in_, out_, err_})
    if (fd >= 0) ::close(fd);
  // After finish() pid_ is -1, so this kills and reaps a child that was never finished.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

// Outputs are collected between the partial writes, so a child blocked on a full output pipe
// cannot deadlock with a test blocked on its input. Returning means the bytes are in the pipe or
// were dropped, not that they were read.
void Child::write_input(std::string_view bytes) {
  std::string pending(bytes);
  while (!pending.empty() && in_ >= 0) pump(in_, pending, out_, out_text_, err_, err_text_);
}

void Child::close_input() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

bool Child::read_output_until(std::string_view text, int occurrences) {
  std::string none;
  const auto seen = [&] {
    int count = 0;
    // The search covers all output since the start and counts matches without overlap: "aa" is
    // seen twice in "aaaa". Rescanning also finds text split between two reads.
    for (auto at = out_text_.find(text); at != std::string::npos;
         at = out_text_.find(text, at + text.size()))
      ++count;
    return count;
  };
  while (seen() < occurrences) {
    if (out_ < 0) return false;
    pump(in_, none, out_, out_text_, err_, err_text_);
  }
  return true;
}

void Child::wait_until_reading() {
  // Standard input is descriptor 0.
  wait_until_in_system_call(std::to_string(SYS_read), "0x0");
}

void Child::wait_until_writing() {
  wait_until_in_system_call(std::to_string(SYS_write), {});
}

void Child::wait_until_in_system_call(std::string_view number, std::string_view first_argument) {
  // The line holds the call number and then its arguments in hexadecimal; on x86-64, a read of
  // standard input starts "0 0x0".
  const std::string file = "/proc/" + std::to_string(pid_) + "/syscall";
  for (int attempt = 0; attempt < WAIT_ATTEMPTS; ++attempt) {
    std::ifstream in(file);
    std::string shown_number, shown_argument;
    if (!(in >> shown_number)) {
      ADD_FAILURE() << "the host does not show the system call of process " << pid_;
      return;
    }
    // A process that is not blocked shows "running".
    if (shown_number == number && (in >> shown_argument) &&
        (first_argument.empty() || shown_argument == first_argument))
      return;
    pause_briefly();
  }
  ADD_FAILURE() << "process " << pid_ << " never blocked in system call " << number;
}

void Child::send(int signal) {
  ::kill(pid_, signal);
}

void Child::wait_until_signal_taken(int signal) {
  const std::string file = "/proc/" + std::to_string(pid_) + "/status";
  // Signal n is bit n - 1 of the masks: SIGTERM, 15, gives 0x4000.
  const unsigned long long bit = 1ULL << (signal - 1);
  for (int attempt = 0; attempt < WAIT_ATTEMPTS; ++attempt) {
    std::ifstream in(file);
    std::string line;
    bool ended = !in;
    unsigned long long pending = 0, blocked = 0;
    while (std::getline(in, line)) {
      const auto field = [&](std::string_view name) { return line.rfind(name, 0) == 0; };
      if (field("State:")) ended = ended || line.find('Z') != std::string::npos;
      // The names are seven characters long, so substr(7) leaves the hexadecimal mask. SigPnd is
      // for the thread, ShdPnd for the whole process, where kill() puts its signals.
      if (field("SigPnd:") || field("ShdPnd:")) pending |= std::stoull(line.substr(7), nullptr, 16);
      if (field("SigBlk:")) blocked = std::stoull(line.substr(7), nullptr, 16);
    }
    if (ended || ((pending & bit) != 0 && (blocked & bit) != 0)) return;
    pause_briefly();
  }
  ADD_FAILURE() << "signal " << signal << " sent to process " << pid_ << " never took effect";
}

ProcessOutcome Child::finish(std::chrono::seconds timeout) {
  close_input();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const auto remaining_ms = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Clamped at 0, since a negative timeout would make poll wait without limit.
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
  };
  ProcessOutcome outcome;
  std::string none;
  // Outputs are read before waiting for the exit, because a child blocked on a full pipe would
  // never exit. One deadline covers both loops.
  while ((out_ >= 0 || err_ >= 0) && remaining_ms() > 0) {
    pump(in_, none, out_, out_text_, err_, err_text_, remaining_ms());
  }
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    check(done == 0 || errno == EINTR, "waitpid");
    if (remaining_ms() == 0) {
      // A program that hangs is a failure, not a test that never ends.
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0) check(errno == EINTR, "waitpid");
      outcome.timed_out = true;
      break;
    }
    pause_briefly();
  }
  // The child is reaped and its number may be reused, so the destructor must not signal it.
  pid_ = -1;
  // A child killed at the deadline keeps status -1 and reports signal 9.
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  outcome.out = std::move(out_text_);
  outcome.err = std::move(err_text_);
  return outcome;
}

ProcessOutcome run_executable(std::string_view executable, const std::filesystem::path& folder,
                              std::string_view input, std::optional<std::size_t> file_size_limit) {
  Child child(executable, folder, file_size_limit);
  child.write_input(input);
  return child.finish();
}

}  // namespace testproc
