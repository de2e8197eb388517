// A coefficient file as text and back: `dump` writes every value of a file with its array
// name and 1-based indices, one value per row, as CSV or JSON; `build` reads such a text and
// writes the file. A finite value is written with the fewest digits that read back to the same
// REAL; any other value (NaN, infinities) as its bit pattern, 0x followed by eight hex digits.
// So dump followed by build gives the file back byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files.hpp"
#include "noisemodel/text.hpp"

namespace noisecoef {

enum class TextFormat { csv, json };

// Numbers in reports: with a fixed number of decimals, and with a number of significant digits
// (the shorter of fixed and exponent notation).
std::string fixed(int decimals, double value);
std::string general(int digits, double value);

// A count with its noun: "1 value", "3 values".
std::string counted(std::size_t n, std::string_view one, std::string_view many);

// A text of the user's in single quotes, with its control bytes escaped, for messages.
using noisemodel::in_quotes;
// A path as a message shows it: control bytes escaped, a very long one shortened.
using noisemodel::shown_path;

// One value as dump writes it.
std::string format_value(std::uint32_t word);
// One value as build reads it: a decimal number by the model's grammar (optional sign, digits
// with an optional point, an optional E or D exponent; noisemodel/number_text.hpp) or a bit
// pattern 0x with one to eight hex digits. False and a reason
// when the text is neither or the number does not fit a REAL.
bool parse_value(std::string_view text, std::uint32_t& word, std::string& reason);

void write_text(FileKind kind, std::span<const std::uint32_t> words, TextFormat format,
                std::ostream& out);

// The longest dump text build reads: some eighteen times a JSON dump of a season file, so that
// comments and blanks have room while the memory of the parse (a few tens of times the text)
// stays bounded.
inline constexpr std::size_t MAX_TEXT_BYTES = 4 << 20;

struct ParsedFile {
  FileKind kind;
  std::vector<std::uint32_t> words;
};
// Reads a dump text (the format is recognised: JSON starts with "{"). Every defect is added to
// errors as a sentence that names the line; there is a result only when there is none.
std::optional<ParsedFile> parse_text(std::string_view text, std::vector<std::string>& errors);

// The subcommands; they return the exit status (0 done, 1 bad data or a file that cannot be
// read or written).
// dump reads the file as the programs do: the kind is given, else taken from the file's name
// (ISCOFn, VDCOFn), else from its length; of a longer file the first 13056 or 480 bytes are
// dumped and the tail is reported as ignored.
int dump_command(const std::filesystem::path& file, TextFormat format, std::optional<FileKind> kind,
                 std::ostream& out, std::ostream& err);
int build_command(const std::filesystem::path& text, const std::filesystem::path& file,
                  std::ostream& out, std::ostream& err);

}  // namespace noisecoef
