/// \file
/// Untrusted text shown safely: an answer or a file line echoed in a message must not be able to
/// drive the user's terminal.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace noisemodel {

/// The most bytes of a text that shown() shows before it shortens the text.
inline constexpr std::size_t SHOWN_LIMIT = 64;

/// The text with every byte outside the printable ASCII range (controls, DEL and bytes of 128
/// and above) written as `\x` followed by two lower-case hex digits (ESC is `\x1b`), and a
/// backslash as `\\`, so that what is shown can be read back unambiguously. A text longer than
/// limit bytes shows its first limit bytes followed by "..." and the length of the whole text,
/// as in "...(1000 bytes)".
std::string shown(std::string_view text, std::size_t limit = SHOWN_LIMIT);

/// A user's text in apostrophes as a message echoes it, shown as shown() shows it.
inline std::string in_quotes(std::string_view text) {
  return '\'' + shown(text) + '\'';
}

/// The most bytes of a file's path that shown_path() shows whole: a message names the file a
/// user gave, or where the program lives, in full.
inline constexpr std::size_t SHOWN_PATH_LIMIT = 1024;

/// A file's path as a message shows it: as shown() shows a text, whole up to SHOWN_PATH_LIMIT
/// bytes.
inline std::string shown_path(const std::filesystem::path& path) {
  return shown(path.string(), SHOWN_PATH_LIMIT);
}

/// The offset of the first byte of a text that is not part of well-formed UTF-8 (an overlong
/// form, a surrogate, a code point above U+10FFFF, a sequence cut short), or npos when the whole
/// text is UTF-8.
std::size_t utf8_error(std::string_view text) noexcept;

/// The offset of the first control character of a UTF-8 text (a C0 control, DEL, or a C1
/// control U+0080 to U+009F), or npos when there is none: a user's text that the outputs carry
/// (a site's name, a kept column) holds none, so that no output can drive a terminal.
std::size_t control_character(std::string_view text) noexcept;

}  // namespace noisemodel
