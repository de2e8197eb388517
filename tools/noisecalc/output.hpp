// Where noisecalc's output goes, written as it is made: the standard output (no -o, or -o -),
// a file that is not a regular file (a pipe, a terminal, /dev/stdout) written directly, or a
// regular file that is written whole or not at all. The bytes for a regular file are spooled
// into an unnamed file beside it, so that only a bounded part of the output is ever in memory,
// and put in place under a temporary name renamed at the end.
#pragma once

#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace noisecalc {

// An error of the output; exit status 1.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Output {
 public:
  // path: the -o argument, or nullopt (and "-") for the standard output, which is out.
  Output(const std::optional<std::string>& path, std::ostream& out);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Writes bytes; throws OutputError naming the destination when a write fails (a closed
  // pipe, a file-size limit, a full disk). After such an error nothing more is written.
  void write(std::string_view bytes);
  // Ends the output: a regular file is put in place whole. Without finish(), a regular file is
  // left as it was.
  void finish();

  // Whether the output goes straight to its destination (the standard output, a pipe or a
  // device) rather than to a regular file written whole.
  bool direct() const { return spool_ < 0; }

 private:
  std::ostream* stream_ = nullptr;  // the standard output
  std::string path_;                // the -o path, or empty
  int fd_ = -1;                     // a pipe or device of -o
  int spool_ = -1;                  // the unnamed file of a regular -o
  std::size_t spooled_ = 0;

  // Throws the OutputError "cannot write FILE: REASON" (the one wording of a failed write).
  [[noreturn]] void fail(const std::string& reason);
  // The reason of a failed write of the standard output or a device: the errno's text.
  [[noreturn]] void fail_errno(int error);
};

}  // namespace noisecalc
