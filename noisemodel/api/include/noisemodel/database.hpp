/// \file
/// The data base of a folder: the season files and the Vd files read once, with the record of
/// every file read for the provenance of a result.
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "noisemodel/coefficients.hpp"
#include "noisemodel/errors.hpp"
#include "noisemodel/real.hpp"

namespace noisemodel {

/// One file read when the data base was opened, for the provenance of a result.
struct FileRecord {
  std::string name;            ///< ISCOF1 ... ISCOF4, VDCOF1 ... VDCOF4
  std::filesystem::path path;  ///< the path it was read from
  std::uintmax_t bytes = 0;    ///< its size in bytes
  std::string sha256;          ///< SHA-256 of the whole file, 64 lower-case hexadecimal digits
};

/// The coefficient files of one folder: the four season files, and the four Vd files when all
/// of them are present. Opening reads every file whole, never creates one, and throws a
/// DatabaseError naming the first file that is missing, shorter than its layout, or unreadable.
/// A partial or faulty set of Vd files does not fail the opening: the error is raised when a
/// bandwidth is asked for. Once opened the data base is immutable; copies share the same data
/// and may be used from any number of threads at once.
class Database {
 public:
  /// Opens the data base of a folder (the constructor and open are the same).
  ///@{
  static Database open(const std::filesystem::path& folder);
  explicit Database(const std::filesystem::path& folder);
  ///@}

  /// The folder as given.
  const std::filesystem::path& folder() const noexcept;
  /// The folder's absolute path when it was opened, its links resolved: what a record of the
  /// provenance names, valid whatever the working folder of a later reader.
  const std::filesystem::path& resolved_folder() const noexcept;
  /// True when the four Vd files were read: the bandwidth quantities can be computed.
  bool has_vd() const noexcept;
  /// Why the Vd files cannot be used (empty when has_vd()).
  const std::string& vd_problem() const noexcept;
  /// The season coefficients of file number 1 to 4 (ISCOF1 to ISCOF4).
  const COEFFS& season(INT file_number) const;
  /// Every file read, in the order read, with its size and SHA-256.
  std::span<const FileRecord> files() const noexcept;

  /// What the evaluations read: defined inside the library, opaque to its users.
  struct Data;
  /// The data the evaluations read.
  const Data& data() const noexcept { return *data_; }

 private:
  std::shared_ptr<const Data> data_;
};

}  // namespace noisemodel
