// A file written whole or not at all, for the tools that write files: the data base toolkit's
// coefficient files and the batch command's outputs.
#pragma once

#include <filesystem>
#include <span>
#include <string>

namespace noisetools {

// Writes a file so that it is either written whole or not changed at all: the bytes go to a
// temporary file in the same folder, which is renamed onto the path only when every write, the
// flush to the disk and the close have succeeded. False and a reason otherwise; the temporary
// file is then removed. A symbolic link is followed: its target is written (the link stays),
// and a link into a missing folder is an error. Only a plain file is replaced (never a device,
// a pipe or a socket). An existing file keeps its permissions; a write-protected one is not
// replaced. No temporary file is left behind by a failed write, a file-size limit (the write fails
// and is reported), or SIGINT, SIGTERM or SIGHUP (held back until the temporary file is gone, then
// acted on as usual).
bool write_file_atomically(const std::filesystem::path& path, std::span<const unsigned char> bytes,
                           std::string& reason);

// The text of an errno value, "No such file or directory".
std::string errno_text(int error);

}  // namespace noisetools
