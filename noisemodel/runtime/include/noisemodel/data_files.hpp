// The data files of the programs: the season and Vd files of the working folder, loaded as
// the programs load them. Unlike the core's loaders, the opening of a missing data file creates
// it empty, and a file that exists but cannot be opened is the error stop.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "noisemodel/coefficients.hpp"
#include "noisemodel/io.hpp"
#include "noisemodel/real.hpp"
#include "noisemodel/vd.hpp"

namespace noisemodel {

// Reads a data file of the working folder as a byte stream into bytes: 0 when all of them were
// read; negative when the file ended first (a missing file is created empty and so ends at
// once); positive on a read error (a folder of that name). A file that can be neither opened
// nor created is the error stop. Bytes after bytes.size() are never read.
INT load_data_file(const Session& session, std::string_view name, std::span<std::byte> bytes);

// Loads COEFFILE(file number) of the session's folder into coeffs: 0 loaded, negative when the
// file is missing, empty or shorter than 13056 bytes, positive on a read error or for a file
// number outside 1 to 4.
INT LOADCOEFFS(INT file_number, COEFFS& coeffs, const Session& session);
// Loads VDCOFFILE(file number) into vdcof, with the statuses of LOADCOEFFS.
INT LOADVDCOF(INT file_number, VDCOF& vdcof, const Session& session);

}  // namespace noisemodel
