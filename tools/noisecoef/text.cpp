// dump and build: a coefficient file as rows of named, indexed values and back.
#include "text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <limits>
#include <map>
#include <ostream>
#include <sstream>

#include "csv.hpp"
#include "noisemodel/text.hpp"

namespace noisecoef {

namespace {

// A text of the file in single quotes, for messages, with its control bytes escaped.
std::string quoted(std::string_view text) {
  return '\'' + noisemodel::shown(text) + '\'';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The decimal number grammar: optional sign, digits with an optional point (at least one digit
// in all), an optional exponent E with an optional sign and digits.
bool is_decimal(std::string_view s) {
  std::size_t n = 0;
  if (n < s.size() && (s[n] == '+' || s[n] == '-')) ++n;
  std::size_t digits = 0;
  while (n < s.size() && is_digit(s[n])) ++n, ++digits;
  if (n < s.size() && s[n] == '.') {
    ++n;
    while (n < s.size() && is_digit(s[n])) ++n, ++digits;
  }
  if (digits == 0) return false;
  if (n < s.size() && (s[n] == 'e' || s[n] == 'E')) {
    ++n;
    if (n < s.size() && (s[n] == '+' || s[n] == '-')) ++n;
    std::size_t exponent_digits = 0;
    while (n < s.size() && is_digit(s[n])) ++n, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return n == s.size();
}

// The array a name belongs to, with the kind of file that holds it.
struct NamedArray {
  FileKind kind;
  const ArrayShape* shape;
};
std::optional<NamedArray> find_array(std::string_view name) {
  for (FileKind kind : {FileKind::season, FileKind::vd}) {
    for (const ArrayShape& a : arrays_of(kind)) {
      if (a.name == name) return NamedArray{kind, &a};
    }
  }
  return std::nullopt;
}

// One row of a dump text before it is placed: where it stands, the array, the indices as
// written and the value as written.
struct Row {
  int line;
  std::string array;
  std::vector<std::string> index;
  std::string value;
};

// ---------------------------------------------------------------------------------------------
// CSV: a header "array,i,j,k,value" (optional), then one row per value; the k field is empty
// for the arrays with two indices. Blank lines and lines starting with # are skipped.

void read_csv(std::string_view text, std::vector<Row>& rows, std::vector<std::string>& errors) {
  bool first = true;
  for_each_row(text, [&](int line, std::string_view, std::vector<std::string_view>& fields) {
    for (std::string_view& field : fields) {
      if (field.size() >= 2 && field.front() == '"' && field.back() == '"') {
        field = field.substr(1, field.size() - 2);
      }
    }
    const bool header = first && fields[0] == "array";
    first = false;
    if (header) return;
    if (fields.size() < 3) {
      errors.push_back(at_line(line) + "a row needs the array, its indices and the value");
      return;
    }
    Row row{line, std::string(fields.front()), {}, std::string(fields.back())};
    row.index.assign(fields.begin() + 1, fields.end() - 1);
    while (!row.index.empty() && row.index.back().empty()) row.index.pop_back();
    rows.push_back(std::move(row));
  });
}

// ---------------------------------------------------------------------------------------------
// JSON: {"kind": "season" or "vd", "values": [{"array": ..., "index": [...], "value": ...},
// ...]}. A small reader for exactly what JSON allows, keeping the line of every value.

struct JsonMember;
struct Json {
  enum class Type { null, boolean, number, string, array, object } type = Type::null;
  int line = 0;
  std::string text;  // a number as written, or the contents of a string
  std::vector<Json> items;
  std::vector<JsonMember> members;
};
struct JsonMember {
  std::string name;
  Json value;
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  bool document(Json& value, std::string& error) {
    if (!parse(value, error, 0)) return false;
    skip_space();
    if (pos_ != text_.size()) return fail(error, "text after the end of the JSON document");
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;

  bool fail(std::string& error, const std::string& what) const {
    error = at_line(line_) + what;
    return false;
  }
  void skip_space() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') ++line_;
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }
  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  bool string(std::string& out, std::string& error) {
    ++pos_;  // the opening quote
    while (pos_ < text_.size() && text_[pos_] != '"') {
      char c = text_[pos_++];
      if (c == '\n' || static_cast<unsigned char>(c) < 0x20) {
        return fail(error, "a control character inside a string");
      }
      if (c == '\\') {
        if (pos_ >= text_.size()) break;
        c = text_[pos_++];
        switch (c) {
          case '"':
          case '\\':
          case '/':
            out += c;
            break;
          case 'b':
            out += '\b';
            break;
          case 'f':
            out += '\f';
            break;
          case 'n':
            out += '\n';
            break;
          case 'r':
            out += '\r';
            break;
          case 't':
            out += '\t';
            break;
          case 'u': {
            unsigned code = 0;
            for (int k = 0; k < 4; ++k) {
              const int d = pos_ < text_.size() ? hex_digit(text_[pos_]) : -1;
              if (d < 0) return fail(error, "a bad \\u escape in a string");
              code = code * 16 + static_cast<unsigned>(d);
              ++pos_;
            }
            // The names of this format are plain ASCII; anything else is kept as a marker.
            out += code < 0x80 ? static_cast<char>(code) : '?';
            break;
          }
          default:
            return fail(error, "a bad escape in a string");
        }
      } else {
        out += c;
      }
    }
    if (pos_ >= text_.size()) return fail(error, "a string without its closing quote");
    ++pos_;
    return true;
  }
  bool parse(Json& value, std::string& error, int depth) {
    if (depth > 64) return fail(error, "the JSON document is nested too deeply");
    skip_space();
    value.line = line_;
    if (pos_ >= text_.size()) return fail(error, "the JSON document ends too early");
    const char c = text_[pos_];
    if (c == '{') {
      value.type = Json::Type::object;
      ++pos_;
      skip_space();
      if (pos_ < text_.size() && text_[pos_] == '}') return ++pos_, true;
      while (true) {
        skip_space();
        if (pos_ >= text_.size() || text_[pos_] != '"')
          return fail(error, "a member name expected");
        std::string name;
        if (!string(name, error)) return false;
        skip_space();
        if (pos_ >= text_.size() || text_[pos_] != ':') return fail(error, "':' expected");
        ++pos_;
        Json member;
        if (!parse(member, error, depth + 1)) return false;
        value.members.push_back(JsonMember{std::move(name), std::move(member)});
        skip_space();
        if (pos_ < text_.size() && text_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (pos_ < text_.size() && text_[pos_] == '}') return ++pos_, true;
        return fail(error, "',' or '}' expected");
      }
    }
    if (c == '[') {
      value.type = Json::Type::array;
      ++pos_;
      skip_space();
      if (pos_ < text_.size() && text_[pos_] == ']') return ++pos_, true;
      while (true) {
        Json item;
        if (!parse(item, error, depth + 1)) return false;
        value.items.push_back(std::move(item));
        skip_space();
        if (pos_ < text_.size() && text_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (pos_ < text_.size() && text_[pos_] == ']') return ++pos_, true;
        return fail(error, "',' or ']' expected");
      }
    }
    if (c == '"') {
      value.type = Json::Type::string;
      return string(value.text, error);
    }
    if (literal("true") || literal("false")) {
      value.type = Json::Type::boolean;
      return true;
    }
    if (literal("null")) return true;
    const std::size_t start = pos_;
    while (pos_ < text_.size() &&
           (is_digit(text_[pos_]) || text_[pos_] == '-' || text_[pos_] == '+' ||
            text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
    }
    if (pos_ == start) return fail(error, "a JSON value expected");
    value.type = Json::Type::number;
    value.text = std::string(text_.substr(start, pos_ - start));
    return true;
  }
};

const Json* member(const Json& object, std::string_view name) {
  for (const auto& [key, value] : object.members) {
    if (key == name) return &value;
  }
  return nullptr;
}

void read_json(std::string_view text, std::vector<Row>& rows, std::optional<FileKind>& stated,
               std::vector<std::string>& errors) {
  Json document;
  std::string error;
  if (!JsonReader(text).document(document, error)) {
    errors.push_back(error);
    return;
  }
  if (document.type != Json::Type::object) {
    errors.push_back(at_line(document.line) + "the document must be an object");
    return;
  }
  for (const auto& [key, value] : document.members) {
    if (key != "kind" && key != "values") {
      errors.push_back(at_line(value.line) + "unknown member \"" + noisemodel::shown(key) + "\"");
    }
  }
  if (const Json* kind = member(document, "kind")) {
    if (kind->type == Json::Type::string && kind->text == "season") {
      stated = FileKind::season;
    } else if (kind->type == Json::Type::string && kind->text == "vd") {
      stated = FileKind::vd;
    } else {
      errors.push_back(at_line(kind->line) + "\"kind\" must be \"season\" or \"vd\"");
    }
  }
  const Json* values = member(document, "values");
  if (values == nullptr || values->type != Json::Type::array) {
    errors.push_back(at_line(document.line) + "the document needs an array \"values\"");
    return;
  }
  for (const Json& entry : values->items) {
    if (entry.type != Json::Type::object) {
      errors.push_back(at_line(entry.line) + "each value must be an object");
      continue;
    }
    Row row{entry.line, {}, {}, {}};
    bool good = true;
    for (const auto& [key, value] : entry.members) {
      if (key == "array" && value.type == Json::Type::string) {
        row.array = value.text;
      } else if (key == "index" && value.type == Json::Type::array) {
        for (const Json& i : value.items) {
          if (i.type != Json::Type::number) {
            errors.push_back(at_line(i.line) + "an index must be a number");
            good = false;
          }
          row.index.push_back(i.text);
        }
      } else if (key == "value" &&
                 (value.type == Json::Type::number || value.type == Json::Type::string)) {
        row.value = value.text.empty() ? "\"\"" : value.text;
      } else {
        errors.push_back(at_line(value.line) + "unexpected member \"" + noisemodel::shown(key) +
                         "\"");
        good = false;
      }
    }
    if (!good) continue;
    if (row.array.empty() || row.value.empty()) {
      errors.push_back(at_line(entry.line) + "each value needs \"array\", \"index\" and \"value\"");
      continue;
    }
    rows.push_back(std::move(row));
  }
}

}  // namespace

std::string fixed(int decimals, double value) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(decimals) << value;
  return s.str();
}

std::string general(int digits, double value) {
  std::ostringstream s;
  s << std::setprecision(digits) << value;
  return s.str();
}

std::string format_value(std::uint32_t word) {
  const REAL v = real_of(word);
  std::ostringstream s;
  if (!std::isfinite(v)) {
    s << "0x" << std::hex << std::setw(8) << std::setfill('0') << word;
    return s.str();
  }
  // The fewest digits that read back to the same REAL.
  std::string text(std::numeric_limits<REAL>::max_digits10 + 8, '\0');
  const auto result = std::to_chars(text.data(), text.data() + text.size(), v);
  text.resize(static_cast<std::size_t>(result.ptr - text.data()));
  return text;
}

bool parse_value(std::string_view text, std::uint32_t& word, std::string& reason) {
  text = trim(text);
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    if (text.size() > 10) {
      reason = quoted(text) + " has more than eight hex digits";
      return false;
    }
    std::uint32_t bits = 0;
    for (char c : text.substr(2)) {
      const int d = hex_digit(c);
      if (d < 0) {
        reason = quoted(text) + " is not a bit pattern";
        return false;
      }
      bits = bits * 16 + static_cast<std::uint32_t>(d);
    }
    word = bits;
    return true;
  }
  if (!is_decimal(text)) {
    reason = quoted(text) + " is not a number";
    return false;
  }
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  REAL value = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large for a REAL is a defect; too small to be told from zero is zero, with its sign.
    const double magnitude = std::fabs(std::strtod(std::string(digits).c_str(), nullptr));
    if (magnitude >= 1.0) {
      reason = quoted(text) + " is too large for a REAL";
      return false;
    }
    value = digits.front() == '-' ? -0.0F : 0.0F;
  } else if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) {
    reason = quoted(text) + " is not a number";
    return false;
  }
  word = word_of(value);
  return true;
}

void write_text(FileKind kind, std::span<const std::uint32_t> words, TextFormat format,
                std::ostream& out) {
  if (format == TextFormat::csv) {
    out << "array,i,j,k,value\n";
  } else {
    out << "{\n  \"kind\": \"" << (kind == FileKind::season ? "season" : "vd")
        << "\",\n  \"values\": [\n";
  }
  bool first = true;
  for (const ArrayShape& a : arrays_of(kind)) {
    for (std::size_t n = 0; n < a.size(); ++n) {
      const auto index = a.index_of(n);
      const std::string value = format_value(words[a.first + n]);
      if (format == TextFormat::csv) {
        out << a.name << ',' << index[0] << ',' << index[1] << ',';
        if (a.rank == 3) out << index[2];
        out << ',' << value << '\n';
      } else {
        if (!first) out << ",\n";
        out << "    {\"array\": \"" << a.name << "\", \"index\": [" << index[0] << ", " << index[1];
        if (a.rank == 3) out << ", " << index[2];
        out << "], \"value\": ";
        if (value.starts_with("0x")) {
          out << '"' << value << '"';
        } else {
          out << value;
        }
        out << '}';
      }
      first = false;
    }
  }
  if (format == TextFormat::json) out << "\n  ]\n}\n";
}

std::optional<ParsedFile> parse_text(std::string_view text, std::vector<std::string>& errors) {
  const std::size_t errors_before = errors.size();
  std::vector<Row> rows;
  std::optional<FileKind> kind;
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start != std::string_view::npos && text[start] == '{') {
    read_json(text, rows, kind, errors);
  } else {
    read_csv(text, rows, errors);
  }
  if (rows.empty() && errors.size() == errors_before) {
    errors.push_back("the text holds no values");
    return std::nullopt;
  }
  // The kind of file: the "kind" of a JSON text, else that of most rows.
  std::string kind_source = kind ? "as its \"kind\" says" : "by most of its rows";
  if (!kind) {
    std::size_t season_rows = 0, vd_rows = 0;
    for (const Row& row : rows) {
      if (const auto named = find_array(row.array)) {
        ++(named->kind == FileKind::season ? season_rows : vd_rows);
      }
    }
    if (season_rows + vd_rows > 0) kind = vd_rows > season_rows ? FileKind::vd : FileKind::season;
  }
  std::vector<std::uint32_t> words;
  std::vector<int> given;  // the line that gave each value, 0 while none did
  for (const Row& row : rows) {
    const auto named = find_array(row.array);
    if (!named) {
      errors.push_back(at_line(row.line) + quoted(std::string_view(row.array)) +
                       " is not an array of the data base");
      continue;
    }
    if (named->kind != *kind) {
      errors.push_back(at_line(row.line) + row.array + " belongs to a " +
                       std::string(kind_name(named->kind)) + ", the text is of a " +
                       std::string(kind_name(*kind)) + " " + kind_source);
      continue;
    }
    if (words.empty()) {
      words.assign(values_of(*kind), 0);
      given.assign(values_of(*kind), 0);
    }
    const ArrayShape& shape = *named->shape;
    if (static_cast<int>(row.index.size()) != shape.rank) {
      errors.push_back(at_line(row.line) + row.array + " has " + std::to_string(shape.rank) +
                       " indices, the row gives " + std::to_string(row.index.size()));
      continue;
    }
    std::array<int, 3> index{1, 1, 1};
    bool good = true;
    for (int d = 0; d < shape.rank && good; ++d) {
      const std::string& written = row.index[static_cast<std::size_t>(d)];
      int i = 0;
      const auto r = std::from_chars(written.data(), written.data() + written.size(), i);
      if (written.empty() || r.ec != std::errc() || r.ptr != written.data() + written.size()) {
        errors.push_back(at_line(row.line) + "index " + quoted(std::string_view(written)) + " of " +
                         row.array + " is not a whole number");
        good = false;
      } else if (i < 1 || i > shape.dims[static_cast<std::size_t>(d)]) {
        errors.push_back(at_line(row.line) + "index " + std::to_string(i) + " of " + row.array +
                         " is outside 1 to " +
                         std::to_string(shape.dims[static_cast<std::size_t>(d)]));
        good = false;
      } else {
        index[static_cast<std::size_t>(d)] = i;
      }
    }
    if (!good) continue;
    const std::size_t position = shape.position(index);
    const std::string name = element_name(*kind, position);
    std::uint32_t word = 0;
    std::string reason;
    if (!parse_value(row.value, word, reason)) {
      errors.push_back(at_line(row.line) + name + ": " + reason);
      continue;
    }
    if (given[position] != 0) {
      errors.push_back(at_line(row.line) + name + " is given again (first on line " +
                       std::to_string(given[position]) + ")");
      continue;
    }
    given[position] = row.line;
    words[position] = word;
  }
  if (errors.size() != errors_before) return std::nullopt;
  std::size_t missing = 0;
  for (std::size_t n = 0; n < given.size(); ++n) {
    if (given[n] != 0) continue;
    if (missing < 5) errors.push_back("no value for " + element_name(*kind, n));
    ++missing;
  }
  if (missing > 5) {
    errors.push_back("and " + std::to_string(missing - 5) + " more values are missing");
  }
  if (missing > 0) return std::nullopt;
  return ParsedFile{*kind, std::move(words)};
}

int dump_command(const std::filesystem::path& file, TextFormat format, std::ostream& out,
                 std::ostream& err) {
  std::string reason;
  const auto bytes = read_bytes(file, reason);
  if (!bytes) {
    err << "noisecoef dump: " << file.string() << ": " << reason << '\n';
    return 1;
  }
  const auto kind = kind_of_length(bytes->size());
  if (!kind) {
    err << "noisecoef dump: " << file.string() << ": " << bytes->size()
        << " bytes is the length of neither a season file (" << bytes_of(FileKind::season)
        << " bytes) nor a Vd file (" << bytes_of(FileKind::vd) << " bytes)\n";
    return 1;
  }
  std::ostringstream text;
  write_text(*kind, words_from_bytes(*bytes), format, text);
  out << text.str();
  out.flush();
  if (!out) {
    err << "noisecoef dump: the standard output cannot be written\n";
    return 1;
  }
  return 0;
}

int build_command(const std::filesystem::path& text, const std::filesystem::path& file,
                  std::ostream& out, std::ostream& err) {
  std::string reason;
  const auto bytes = read_bytes(text, reason);
  if (!bytes) {
    err << "noisecoef build: " << text.string() << ": " << reason << '\n';
    return 1;
  }
  std::vector<std::string> errors;
  const std::string_view contents(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  const auto parsed = parse_text(contents, errors);
  if (!parsed) {
    constexpr std::size_t SHOWN = 20;
    for (std::size_t n = 0; n < errors.size() && n < SHOWN; ++n) {
      err << text.string() << ": " << errors[n] << '\n';
    }
    if (errors.size() > SHOWN) {
      err << text.string() << ": and " << errors.size() - SHOWN << " more defects\n";
    }
    err << "noisecoef build: " << file.string() << " not written\n";
    return 1;
  }
  if (!write_file_atomically(file, bytes_from_words(parsed->words), reason)) {
    err << "noisecoef build: " << file.string() << ": " << reason << '\n';
    return 1;
  }
  out << "wrote " << file.string() << ", a " << kind_name(parsed->kind) << " of "
      << bytes_of(parsed->kind) << " bytes\n";
  return 0;
}

}  // namespace noisecoef
