// Where noisecalc's output goes, written as it is made: the standard output (no -o, or -o -),
// a file that is not a regular file (a pipe, a terminal, /dev/stdout) written directly, or a
// regular file that is written whole or not at all. The bytes for a regular file go straight
// into its temporary file beside it (so that only a bounded part of the output is ever in
// memory), renamed onto the path at the end.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace noisetools {
class OutputFile;
}

namespace noisecalc {

// An error of the output; exit status 1.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether SIGINT, SIGTERM or SIGHUP is pending, held back (see noisetools::OutputFile), and
// not ignored.
bool terminal_signal_pending();

class Output {
 public:
  // path: the -o argument, or nullopt (and "-") for the standard output, which is out.
  Output(const std::optional<std::string>& path, std::ostream& out);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Writes bytes; throws OutputError naming the destination when a write fails (a closed
  // pipe, a file-size limit, a full disk). After such an error nothing more is written.
  // Safe to call from another thread than the one that made the output, one thread at a time.
  void write(std::string_view bytes);
  // While a regular file is written, SIGINT, SIGTERM and SIGHUP are held back in the thread
  // that made the output (see noisetools::OutputFile). A long computation calls this now and
  // then from that thread: when one of them is pending, the temporary file is removed and the
  // signal acts; should it not end the command, OutputError follows.
  // Not while another thread writes.
  void let_held_signals_act();
  // Whether one of those signals is pending (they are held back).
  bool held_signal_pending() const;
  // Ends the output: a regular file is put in place whole. Without finish(), a regular file is
  // left as it was.
  void finish();

  // Whether the output goes straight to its destination (the standard output, a pipe or a
  // device) rather than to a regular file written whole.
  bool direct() const { return !file_; }
  // The temporary file of a regular file while it is written (empty for a direct output), for
  // a library that writes the file by its name in place of write().
  const std::string& temporary() const;

 private:
  std::ostream* stream_ = nullptr;                // the standard output
  std::string path_;                              // the -o path, or empty
  int fd_ = -1;                                   // a pipe or device of -o
  std::unique_ptr<noisetools::OutputFile> file_;  // a regular -o
  // Another descriptor of its temporary file, by which the disk is given what is written as
  // it is written, so that bringing the whole file to the disk at the end waits little.
  int flush_ = -1;
  std::uint64_t written_ = 0, flushed_ = 0;

  // Throws the OutputError "cannot write FILE: REASON" (the one wording of a failed write).
  [[noreturn]] void fail(std::string reason);
  // The reason of a failed write of the standard output or a device: the errno's text.
  [[noreturn]] void fail_errno(int error);
};

}  // namespace noisecalc
