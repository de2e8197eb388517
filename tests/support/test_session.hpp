// A program session for the tests of the runtime: a working folder of the test's own, a
// console without answers, and how a call ended the program.
#pragma once

#include <filesystem>
#include <optional>
#include <sstream>
#include <utility>

#include "noisemodel/io.hpp"
#include "test_database.hpp"

namespace testdb {

// A session working in the given folder, with a console that has no answers; what it writes to
// the console and the error output is kept in out and err.
struct FolderSession {
  explicit FolderSession(const std::filesystem::path& folder) : session(in, out, err, folder) {}
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  noisemodel::Session session;
};

// How the call f() ended the program, if it did: the stop it raised, or nothing when it
// returned.
template <class F>
std::optional<noisemodel::ProgramEnd> stop_of(F&& f) {
  return thrown<noisemodel::ProgramEnd>(std::forward<F>(f));
}

}  // namespace testdb
