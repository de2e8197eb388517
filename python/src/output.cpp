// noisemodel._core.OutputFile: the tools' output file (noisetools::OutputFile) for the Python
// commands, so that a picture, a report or a netCDF file is written by the same rules as every
// file of the tools: what the path names (a link followed and kept, refused in a shared sticky
// folder unless it belongs to the user or to the folder's owner; a folder, a write-protected
// file and a link into a missing folder refused), the permissions (those of the file replaced,
// or 0666 & ~umask), the stale partial outputs of earlier runs removed with a note, and the file
// written whole or not at all. The Python writer writes the temporary file by its name.
#include "output.hpp"

#include <pthread.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "atomic_file.hpp"

namespace py = pybind11;

namespace noisemodel::python {
namespace {

// An output of a Python command. The terminal's signals are not held while it is written: the
// Python commands take an interrupt or a termination request as an exception, which removes the
// partial output (close()) before the command ends by that signal, and a Python writer may run
// for minutes (a cube) in which Ctrl-C must act.
class Output {
 public:
  explicit Output(const std::filesystem::path& path) : path_(path) {
    sigset_t before;
    const bool saved = ::pthread_sigmask(SIG_SETMASK, nullptr, &before) == 0;
    file_ = std::make_unique<noisetools::OutputFile>(path, &notes_);
    if (saved) ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    reason_ = file_->reason();
  }

  bool ok() const { return file_ && file_->ok(); }
  const std::string& reason() const { return file_ ? file_->reason() : reason_; }
  bool direct() const { return file_ && file_->direct(); }
  const noisetools::Notes& notes() const { return notes_; }
  // Where the writer writes: the temporary file, or the path itself when it is written directly.
  std::filesystem::path written() const {
    if (!file_) return {};
    return file_->direct() ? path_ : std::filesystem::path(file_->temporary());
  }

  bool finish() { return file_ && file_->finish(); }
  bool commit() { return file_ && file_->commit(); }
  bool undo() { return file_ && file_->undo(); }
  // Lets the output go: the temporary file of an output not committed is removed.
  void close() {
    if (file_) reason_ = file_->reason();
    file_.reset();
  }

 private:
  std::filesystem::path path_;
  noisetools::Notes notes_;
  std::string reason_;
  std::unique_ptr<noisetools::OutputFile> file_;
};

}  // namespace

void bind_output(py::module_& module) {
  py::class_<Output>(module, "OutputFile",
                     "An output file written whole or not at all, by the tools' rules: write the "
                     "file named by .path, then commit(); close() removes what was not committed.")
      .def(py::init<const std::filesystem::path&>(), py::arg("path"))
      .def_property_readonly("ok", &Output::ok,
                             "Whether the output is open and every step so far succeeded.")
      .def_property_readonly("reason", &Output::reason, "Why not, when not ok.")
      .def_property_readonly("direct", &Output::direct,
                             "Whether the path is written directly (a pipe, a terminal, a device).")
      .def_property_readonly("path", &Output::written,
                             "The file to write: the temporary file, or the path when direct.")
      .def_property_readonly("notes", &Output::notes,
                             "Lines to show, such as a stale partial output removed.")
      .def("finish", &Output::finish, py::call_guard<py::gil_scoped_release>(),
           "Brings the file to the disk and closes it, still under the temporary name.")
      .def("commit", &Output::commit, py::call_guard<py::gil_scoped_release>(),
           "Finishes and renames the file onto the path; False and a reason otherwise.")
      .def("undo", &Output::undo, "Puts back what the path held before commit().")
      .def("close", &Output::close, "Lets the output go; an output not committed is removed.");
  module.def(
      "input_at",
      [](const std::filesystem::path& output,
         const std::vector<std::filesystem::path>& inputs) -> std::optional<std::size_t> {
        const std::filesystem::path* input = noisetools::input_at(output, inputs);
        if (!input) return std::nullopt;
        return static_cast<std::size_t>(input - inputs.data());
      },
      py::arg("output"), py::arg("inputs"),
      "The index of the input that the output path would write over (the same file once links "
      "are followed), or None: no run writes over a file it reads.");
}

}  // namespace noisemodel::python
