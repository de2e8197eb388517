// One whole program run on fuzz bytes: the bytes are the standard input of the program's main
// routine, run in-process in a temporary folder that holds a small valid data base (the flat
// test season in ISCOF1..ISCOF4, a flat Vd table in VDCOF1..VDCOF4).
//
// The folder is made once per process and removed when the process ends; after every run
// everything but the data base is removed, so each input starts from the same folder. The
// listing is the real file of that folder, watched on its way by a checking layer, and every
// run must end in one of the ways a program may end: any other ending is a finding, which
// aborts so that the fuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "noisemodel/coefficients.hpp"
#include "noisemodel/io.hpp"
#include "noisemodel/vd.hpp"
#include "test_database.hpp"

namespace fuzzrun {

// Reports a broken promise of the program and aborts.
[[noreturn]] inline void finding(std::string_view what, std::string_view detail = {}) {
  std::fprintf(stderr, "FINDING: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// The working folder with its data base, for the life of the process.
class DataBaseFolder {
 public:
  DataBaseFolder() {
    testdb::write_default_database(folder_.path());
    for (const auto name : noisemodel::COEFFILE) keep_.insert(std::string(name));
    for (const auto name : noisemodel::VDCOFFILE) keep_.insert(std::string(name));
  }
  const std::filesystem::path& path() const { return folder_.path(); }
  // Removes what a run left (the listing, anything else) and keeps the data base.
  void clean() const {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path(), ignored)) {
      if (!keep_.contains(entry.path().filename().string()))
        std::filesystem::remove_all(entry.path(), ignored);
    }
  }

 private:
  testdb::TempFolder folder_;
  std::set<std::string> keep_;
};

// Passes every call to the real listing file and checks how the listing uses it: the old
// contents are dropped once, before the first bytes; only whole records (ending in CR LF)
// are appended; nothing reaches a closed file.
class CheckedListingFile : public noisemodel::ListingFile {
 public:
  explicit CheckedListingFile(std::unique_ptr<noisemodel::ListingFile> file)
      : file_(std::move(file)) {}
  bool clear() override {
    if (cleared_) finding("the listing was cleared twice");
    if (appended_) finding("the listing was cleared after records were written");
    if (closed_) finding("a closed listing was cleared");
    cleared_ = true;
    return file_->clear();
  }
  bool append(std::string_view bytes) override {
    if (!cleared_) finding("records were written before the old contents were dropped");
    if (closed_) finding("records were written to a closed listing");
    if (bytes.empty() || !bytes.ends_with("\r\n"))
      finding("a listing write does not end at a record boundary", bytes);
    appended_ = true;
    return file_->append(bytes);
  }
  bool close() override {
    if (closed_) finding("the listing was closed twice");
    closed_ = true;
    return file_->close();
  }
  std::string reason() const override { return file_->reason(); }

 private:
  std::unique_ptr<noisemodel::ListingFile> file_;
  bool cleared_ = false;
  bool appended_ = false;
  bool closed_ = false;
};

// The error output must be one of the two reports of the suite: the error stop
// ("error 100n: <operation> <file>" and "- <reason>") or the math-error report.
inline bool well_formed_report(std::string_view err) {
  if (err.starts_with("\r\nrun-time error M620")) {
    const std::string_view rest = err.substr(21);  // after "M620": the kind digit
    return rest.size() > 9 && rest.substr(1, 8) == ": MATH\r\n" && rest.substr(9, 2) == "- " &&
           rest.ends_with(" error\r\n");
  }
  static constexpr std::string_view kinds[] = {"error 1001: reading ", "error 1002: writing ",
                                               "error 1003: opening ", "error 1004: closing "};
  bool known = false;
  for (const auto kind : kinds) known = known || err.starts_with(kind);
  if (!known) return false;
  const std::size_t first_end = err.find("\r\n");
  if (first_end == std::string_view::npos) return false;
  const std::string_view second = err.substr(first_end + 2);
  return second.starts_with("- ") && second.size() > 4 && second.ends_with("\r\n") &&
         second.find("\r\n") == second.size() - 2;
}

// Runs the main routine on the bytes and checks the way it ended.
inline void run(const std::uint8_t* data, std::size_t size,
                const std::function<void(noisemodel::Session&)>& main_routine,
                std::string_view listing_name) {
  static const DataBaseFolder folder;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out;
  std::ostringstream err;
  noisemodel::ListingOpener opener =
      [](const std::filesystem::path& path,
         std::string& reason) -> std::unique_ptr<noisemodel::ListingFile> {
    auto file = noisemodel::open_listing_file(path, reason);
    if (!file) return nullptr;
    return std::make_unique<CheckedListingFile>(std::move(file));
  };
  int status = 0;
  {
    noisemodel::Session session(in, out, err, folder.path(), opener);
    status = noisemodel::run_program(session, main_routine);
  }
  const std::string console = out.str();
  const std::string report = err.str();
  static constexpr std::string_view stop_text = "Stop - Program terminated.\r\n";
  if (status == 0) {
    if (!report.empty()) finding("a run with exit status 0 wrote an error report", report);
    if (!console.ends_with(stop_text)) finding("a run with exit status 0 has no stop text");
  } else if (status == 1) {
    // The data base is valid, so a run can only fail with an error report.
    if (!well_formed_report(report)) finding("exit status 1 without a well-formed report", report);
    if (console.find(stop_text) != std::string::npos)
      finding("an error stop also wrote the stop text");
  } else {
    finding("an exit status other than 0 and 1", std::to_string(status));
  }

  std::error_code ignored;
  const auto listing = folder.path() / std::string(listing_name);
  if (std::filesystem::exists(listing, ignored)) {
    const auto bytes = std::filesystem::file_size(listing, ignored);
    if (bytes > 0) {
      std::FILE* file = std::fopen(listing.c_str(), "rb");
      if (file == nullptr) finding("the listing cannot be read back");
      char tail[2] = {};
      std::fseek(file, -2, SEEK_END);
      const std::size_t got = std::fread(tail, 1, 2, file);
      std::fclose(file);
      if (got != 2 || tail[0] != '\r' || tail[1] != '\n')
        finding("the listing does not end at a record boundary");
    }
  }
  folder.clean();
}

}  // namespace fuzzrun
