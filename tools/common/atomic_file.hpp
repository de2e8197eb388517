// Files written whole or not at all, for the tools that write files: the data base toolkit's
// coefficient files and the batch command's outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace noisetools {

// Lines the writer has to say on the way, such as a stale partial output it removed; the
// command shows them on its error output.
using Notes = std::vector<std::string>;

// An output file being written. A regular file (or a new one) is written under a temporary name
// in its folder (".NAME.tmp-" and six random characters, created exclusively and locked while
// it lives, by a record lock of its open file, which leaves the whole-file locks that a library
// writing the file may take to it) and renamed onto the path by commit(), so that it is written
// whole or not at all; a pipe, a terminal or a device (/dev/stdout on a pipe) is written directly.
//
// What the path names is decided first:
// - a symbolic link is followed (its target is written, the link stays) only where the kernel
//   would follow it in a shared folder: a link in a sticky, world-writable folder (/tmp) is
//   followed only when it belongs to the user or to the folder's owner, else it is refused,
//   naming the link, and its target is untouched;
// - a link into a missing folder, a folder and a write-protected file are refused;
// - a stale partial output of the same path (a temporary file of this user, older than the
//   present run and no longer locked by the run that made it) is removed, with a note.
// While a temporary file exists, SIGINT, SIGTERM and SIGHUP are held back in the thread that
// writes it, so that they act (with their usual effect) only once it has been renamed or
// removed; one that reaches another thread of the command meanwhile removes the temporary files
// first (see remove_partial_outputs_on_terminal_signals). A write past a
// file-size limit or into a closed pipe fails and is reported when the command has set the
// dispositions of noisemodel::make_failed_writes_errors(), as every command does.
class OutputFile {
 public:
  explicit OutputFile(const std::filesystem::path& path, Notes* notes = nullptr);
  // An output not committed is removed (its temporary file); a direct one is closed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Whether the file is open and every step so far succeeded; else reason() says why.
  bool ok() const { return fd_ >= 0 || finished_; }
  const std::string& reason() const { return reason_; }
  // Whether the path is written directly (not a regular file).
  bool direct() const { return direct_; }
  // The temporary file's path while it lives (empty for a direct output), for a library that
  // writes the file by its name.
  const std::string& temporary() const { return temporary_; }

  // Writes the bytes; false and a reason when they cannot be written.
  bool write(std::span<const unsigned char> bytes);
  // Writes the first length bytes of the file open at fd (read from its start, copied by the
  // kernel where it can); false and a reason when they cannot be read or written.
  bool copy_from(int fd, std::uint64_t length);
  // Brings what was written to the disk and closes it, still under the temporary name.
  bool finish();
  // Finishes when not yet done and renames the temporary file onto the path, keeping what the
  // path held so that undo() can put it back: the file replaced is exchanged with the temporary
  // one (where the file system can exchange two names) and removed when this output is let go.
  bool commit();
  // Puts back what the path held before commit (the file replaced, or no file); false where
  // the file system could not keep it.
  bool undo();

 private:
  std::unique_ptr<struct TerminalHold> hold_;  // first in, last out
  std::filesystem::path target_;
  std::string temporary_;
  std::string reason_;
  int fd_ = -1;
  int lock_ = -1;  // a descriptor of the temporary file holding its lock until it is gone
  bool direct_ = false;
  bool finished_ = false;
  bool committed_ = false;
  // After commit: what the path held before, now under the temporary name.
  enum class Replaced { unknown, file, nothing } replaced_ = Replaced::unknown;

  bool fail(std::string reason);
};

// Writes a file so that it is either written whole or not changed at all (an OutputFile written,
// finished and committed). False and a reason otherwise.
bool write_file_atomically(const std::filesystem::path& path, std::span<const unsigned char> bytes,
                           std::string& reason, Notes* notes = nullptr);

// The same for the first length bytes of the file open at fd, copied from its start.
bool copy_file_atomically(const std::filesystem::path& path, int fd, std::uint64_t length,
                          std::string& reason, Notes* notes = nullptr);

// One file of a set written together.
struct FileToWrite {
  std::filesystem::path path;
  std::span<const unsigned char> bytes;
};

// Writes several files all or nothing: every file is written and brought to the disk under its
// temporary name first, and the renames follow only when all were written, so that a failure
// before the renames (a file that cannot be replaced, a full disk, a file-size limit) leaves
// every path as it was. A rename that fails after others succeeded puts those back (where the
// file system can exchange two names, as every local Linux file system can). False, the index
// of the file that failed and its reason otherwise.
bool write_files_atomically(std::span<const FileToWrite> files, std::size_t& failed,
                            std::string& reason, Notes* notes = nullptr);

// The text of an errno value, "No such file or directory"; the errors of a write in the user's
// words: "no space left on the device" for a full disk, "the reader closed the pipe", "the
// file-size limit is reached".
std::string errno_text(int error);

// The one wording of a failed write of every tool, after "PROG: ": "cannot write FILE: REASON",
// the file shown escaped ("the standard output" for an empty path).
std::string write_failure(const std::filesystem::path& path, const std::string& reason);

// Makes SIGINT, SIGTERM and SIGHUP, where the command was started with their default action,
// remove the temporary files of the outputs being written before they end the command by that
// default action, whichever thread of the command they reach (the thread that writes an output
// holds them back, but a process's other threads, such as the workers of a parallel
// evaluation, would take them with the default action and leave the temporary file behind).
// A signal the command was started with ignored stays ignored. Every tool calls it first thing
// in main.
void remove_partial_outputs_on_terminal_signals() noexcept;

// The input among inputs that an output path would write over: the same file once links are
// followed (the same device and inode), so that no run replaces a file it reads (a data base
// file, a requests file). Null when the path names none of them or nothing yet.
const std::filesystem::path* input_at(const std::filesystem::path& output,
                                      std::span<const std::filesystem::path> inputs);

}  // namespace noisetools
