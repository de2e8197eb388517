// Data files: read-only byte streams of the working folder; a missing one is created empty.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "noisemodel/data_files.hpp"

namespace noisemodel {
namespace {

// A data table loaded from the file of a file number 1 to 4: the bytes of the table are read
// whole, then handed to the core's loader.
template <class Table>
INT load_table(const Session& session, std::span<const std::string_view, 4> names, INT file_number,
               Table& table, INT (*load)(std::span<const std::byte>, Table&)) {
  // Only the four files exist; any other number cannot be read.
  if (file_number < 1 || file_number > static_cast<INT>(names.size())) return 1;
  std::array<std::byte, Table::BYTES> bytes{};
  const INT status =
      load_data_file(session, names[static_cast<std::size_t>(file_number - 1)], bytes);
  if (status != 0) return status;
  return load(bytes, table);
}

}  // namespace

INT load_data_file(const Session& session, std::string_view name, std::span<std::byte> bytes) {
  const std::filesystem::path path = session.folder / std::string(name);
  int open_error = 0;
  const INT status = read_file_start(path, bytes, &open_error);
  if (open_error == 0) return status;
  if (open_error != ENOENT) error_stop(Operation::opening, name, std::strerror(open_error));
  // Only a missing file is created, empty, and so ends at once.
  const int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (created < 0) error_stop(Operation::opening, name, std::strerror(errno));
  ::close(created);
  return -1;
}

INT LOADCOEFFS(INT file_number, COEFFS& coeffs, const Session& session) {
  return load_table<COEFFS>(session, COEFFILE, file_number, coeffs, load_coeffs);
}

INT LOADVDCOF(INT file_number, VDCOF& vdcof, const Session& session) {
  return load_table<VDCOF>(session, VDCOFFILE, file_number, vdcof, load_vdcof);
}

}  // namespace noisemodel
