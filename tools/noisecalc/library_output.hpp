// Files that a writer module makes by their name (netCDF, GeoTIFF, xlsx), written to the -o
// output as every other output is: whole or not at all.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace noisecalc {

// Writes a file that a writer module makes (write_file: the file at a path) to the output: a
// regular file by the library under the output's temporary name, renamed onto the path when
// complete; a pipe or a device, which the library cannot write, through a named temporary file
// copied to it. A failed write of the file is named as for every other output.
void write_library_output(const std::function<void(const std::string&)>& write_file,
                          const std::optional<std::string>& path, std::ostream& out);

}  // namespace noisecalc
