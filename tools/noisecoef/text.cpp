// dump and build: a coefficient file as rows of named, indexed values and back.
#include "text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

#include "csv.hpp"
#include "noisemodel/number_text.hpp"
#include "noisemodel/text.hpp"

namespace noisecoef {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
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

// One row of a dump text before it is placed: where it stands (order sorts the defects, place
// names it: "line 12" or "values[11]"), the array, the indices as written and the value as
// written.
struct Row {
  long order;
  std::string place;
  std::string array;
  std::vector<std::string> index;
  std::string value;
};

// A defect of the text, with the order of its place in the text.
struct Defect {
  long order;
  std::string text;
};

void add_defect(std::vector<Defect>& defects, long order, const std::string& place,
                const std::string& what) {
  defects.push_back({order, place.empty() ? what : place + ": " + what});
}

// ---------------------------------------------------------------------------------------------
// CSV: a header "array,i,j,k,value" (optional), then one row per value; the k field is empty
// for the arrays with two indices. Blank lines and lines starting with # are skipped.

void read_csv(std::string_view text, std::vector<Row>& rows, std::vector<Defect>& defects) {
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
    const std::string place = "line " + std::to_string(line);
    if (fields.size() < 3) {
      add_defect(defects, line, place, "a row needs the array, its indices and the value");
      return;
    }
    Row row{line, place, std::string(fields.front()), {}, std::string(fields.back())};
    row.index.assign(fields.begin() + 1, fields.end() - 1);
    while (!row.index.empty() && row.index.back().empty()) row.index.pop_back();
    rows.push_back(std::move(row));
  });
}

// ---------------------------------------------------------------------------------------------
// JSON: {"kind": "season" or "vd", "values": [{"array": ..., "index": [...], "value": ...},
// ...]}. Read as a stream of events: the parser hands over every number as it is written, so
// that a value goes through the same exact conversion to a REAL as in the CSV form. A defect is
// named by the path of its element, as in values[11].index[2].

class JsonRows : public nlohmann::json::json_sax_t {
 public:
  JsonRows(std::string_view text, std::vector<Row>& rows, std::optional<FileKind>& kind,
           std::vector<Defect>& defects)
      : text_(text), rows_(rows), kind_(kind), defects_(defects) {}

  bool null() override { return scalar("null", false); }
  bool boolean(bool b) override { return scalar(b ? "true" : "false", false); }
  bool number_integer(number_integer_t v) override { return scalar(std::to_string(v), true); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(std::to_string(v), true); }
  bool number_float(number_float_t, const string_t& written) override {
    return scalar(written, true);
  }
  bool string(string_t& s) override { return scalar(s, false, true); }
  bool binary(binary_t&) override { return scalar("binary", false); }

  bool start_object(std::size_t) override {
    enter('{');
    if (depth() == 3 && in_values() && !ignored()) {
      entry_ = Row{entry_order(), path(), {}, {}, {}};
      entry_has_index_ = false;
      entry_defective_ = false;
    }
    return true;
  }
  bool end_object() override {
    if (depth() == 3 && in_values() && !ignored()) finish_entry();
    leave();
    return true;
  }
  bool start_array(std::size_t) override {
    enter('[');
    if (depth() == 4 && in_values() && !ignored() && stack_[2].key == "index") {
      if (entry_has_index_) {
        stack_.pop_back();
        misplaced(entry_order(), "given twice", true);
        stack_.push_back({'[', {}, 0});
      }
      entry_has_index_ = true;
    }
    return true;
  }
  bool end_array() override {
    leave();
    return true;
  }
  bool key(string_t& k) override {
    stack_.back().key = k;
    return true;
  }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& e) override {
    // The parser's message starts with its own error code and place; the line is worked out
    // here.
    std::string what = e.what();
    const std::size_t dash = what.find(" - ");
    if (dash != std::string::npos) what = what.substr(dash + 3);
    const std::size_t end = std::min(position, text_.size());
    const long line = 1 + static_cast<long>(std::count(text_.begin(), text_.begin() + end, '\n'));
    // The parser stops here, so everything named before lies before it in the text.
    add_defect(defects_, std::numeric_limits<long>::max(), "line " + std::to_string(line),
               "not a JSON document: " + noisemodel::shown(what, 200));
    return false;
  }

  // Called after a complete document: what the top level must hold.
  void finish() {
    if (!seen_document_object_) {
      add_defect(defects_, 0, "", "the document must be an object");
    } else if (!seen_values_ && !values_misplaced_) {
      add_defect(defects_, 0, "", "the document needs an array \"values\"");
    }
  }

 private:
  // One level of the document: an object (with the key being read) or an array (with the
  // number of its elements so far).
  struct Level {
    char type;
    std::string key;
    std::size_t count = 0;
  };

  std::string_view text_;
  std::vector<Row>& rows_;
  std::optional<FileKind>& kind_;
  std::vector<Defect>& defects_;
  std::vector<Level> stack_;
  Row entry_{};
  bool entry_has_index_ = false;
  bool entry_defective_ = false;  // a member of the value being read has been named a defect
  bool seen_document_object_ = false;
  bool seen_values_ = false;
  bool values_misplaced_ = false;  // "values" is there but not an array, and named as such
  // Elements at this depth and below are skipped: they are inside a misplaced container.
  static constexpr std::size_t NOTHING_IGNORED = static_cast<std::size_t>(-1);
  std::size_t ignore_from_ = NOTHING_IGNORED;

  std::size_t depth() const { return stack_.size(); }
  // Inside the array "values" of the document object.
  bool in_values() const { return stack_.size() >= 2 && stack_[0].key == "values"; }
  std::size_t index_of_entry() const { return stack_[1].count - 1; }

  // The path of the element being read: values[3].index[1].
  std::string path() const {
    std::string p;
    for (const Level& level : stack_) {
      if (level.type == '{') {
        if (!level.key.empty()) p += (p.empty() ? "" : ".") + noisemodel::shown(level.key);
      } else if (level.count > 0) {
        p += "[" + std::to_string(level.count - 1) + "]";
      }
    }
    return p;
  }

  void count_element() {
    if (!stack_.empty() && stack_.back().type == '[') ++stack_.back().count;
  }
  bool ignored() const { return stack_.size() >= ignore_from_; }
  long entry_order() const { return static_cast<long>(index_of_entry()) + 1; }

  // A defect at the element being read; a container in the wrong place is skipped whole.
  void misplaced(long order, const std::string& what, bool container) {
    add_defect(defects_, order, path(), what);
    if (depth() == 1 && stack_[0].key == "values") values_misplaced_ = true;
    if (depth() >= 3 && in_values()) entry_defective_ = true;
    if (container) ignore_from_ = stack_.size() + 1;
  }

  // What is wrong with an element at the top level of the document, or an empty text when it
  // is right there: a string "kind" and an array "values".
  std::string top_level_defect(char type, const std::string& written) const {
    const std::string& k = stack_[0].key;
    if (k == "kind") {
      return type == '"' && (written == "season" || written == "vd")
                 ? std::string()
                 : "must be \"season\" or \"vd\"";
    }
    if (k == "values") return type == '[' ? std::string() : "must be an array of values";
    return "unknown member";
  }

  void enter(char type) {
    count_element();
    const std::size_t d = stack_.size();
    if (d == 0) {
      seen_document_object_ = type == '{';
    } else if (!ignored() && d == 1) {
      const std::string what = top_level_defect(type, {});
      if (what.empty()) {
        seen_values_ = true;
      } else {
        misplaced(0, what, true);
      }
    } else if (!ignored() && in_values()) {
      if (d == 2 && type != '{') misplaced(entry_order(), "each value must be an object", true);
      if (d == 3 && (type != '[' || stack_[2].key != "index")) {
        misplaced(entry_order(), member_defect(stack_[2].key), true);
      }
      if (d >= 4) misplaced(entry_order(), "an index must be a number", true);
    }
    stack_.push_back({type, {}, 0});
  }
  void leave() {
    stack_.pop_back();
    if (stack_.size() < ignore_from_) ignore_from_ = NOTHING_IGNORED;
  }

  bool scalar(const std::string& written, bool number, bool is_string = false) {
    count_element();
    if (stack_.empty() || ignored()) return true;
    const std::size_t d = depth();
    if (d == 1) {
      const std::string what = top_level_defect(is_string ? '"' : 'x', written);
      if (!what.empty()) {
        misplaced(0, what, false);
      } else {
        kind_ = written == "season" ? FileKind::season : FileKind::vd;
      }
      return true;
    }
    if (!in_values()) return true;
    if (d == 2) {
      misplaced(entry_order(), "each value must be an object", false);
      return true;
    }
    const std::string& k = stack_[2].key;
    if (d == 3 && (k == "array" ? !entry_.array.empty() : k == "value" && !entry_.value.empty())) {
      misplaced(entry_order(), "given twice", false);
    } else if (d == 3 && k == "array" && is_string) {
      entry_.array = written;
    } else if (d == 3 && k == "value" && (number || is_string)) {
      entry_.value = written.empty() ? "\"\"" : written;
    } else if (d == 4 && number) {
      entry_.index.push_back(written);
    } else if (d == 4) {
      misplaced(entry_order(), "an index must be a number", false);
    } else {
      misplaced(entry_order(), member_defect(k), false);
    }
    return true;
  }

  // What a member of a value must be, or that it is not one.
  static std::string member_defect(const std::string& key) {
    if (key == "array") return "must be the name of an array";
    if (key == "index") return "must be an array of numbers";
    if (key == "value") return "must be a number or a bit pattern in a string";
    return "unknown member";
  }

  void finish_entry() {
    // A value with a member in the wrong place or form has been named already, once.
    if (entry_defective_) return;
    if (entry_.array.empty() || entry_.value.empty() || !entry_has_index_) {
      add_defect(defects_, entry_.order, entry_.place,
                 "each value needs \"array\", \"index\" and \"value\"");
      return;
    }
    rows_.push_back(std::move(entry_));
  }
};

void read_json(std::string_view text, std::vector<Row>& rows, std::optional<FileKind>& kind,
               std::vector<Defect>& defects) {
  JsonRows reader(text, rows, kind, defects);
  if (nlohmann::json::sax_parse(text.begin(), text.end(), &reader)) reader.finish();
}

}  // namespace

std::string counted(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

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
      reason = in_quotes(text) + " has more than eight hex digits";
      return false;
    }
    std::uint32_t bits = 0;
    for (char c : text.substr(2)) {
      const int d = hex_digit(c);
      if (d < 0) {
        reason = in_quotes(text) + " is not a bit pattern";
        return false;
      }
      bits = bits * 16 + static_cast<std::uint32_t>(d);
    }
    word = bits;
    return true;
  }
  // A decimal number by the model's grammar, converted to the nearest REAL.
  REAL value = 0;
  switch (noisemodel::read_real(text, value)) {
    case noisemodel::NumberText::ok:
      break;
    case noisemodel::NumberText::out_of_range:
      reason = in_quotes(text) + " is too large for a REAL";
      return false;
    case noisemodel::NumberText::malformed:
      reason = in_quotes(text) + " is not a number";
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
        } else if (value == "-0") {
          out << "-0.0";  // a JSON reader takes -0 for the integer 0, without its sign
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
  std::vector<Defect> defects;
  std::vector<Row> rows;
  std::optional<FileKind> kind;
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start != std::string_view::npos && text[start] == '{') {
    read_json(text, rows, kind, defects);
  } else {
    read_csv(text, rows, defects);
  }
  if (rows.empty() && defects.empty()) {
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
  std::vector<const Row*> given;  // the row that gave each value, null while none did
  if (kind) {
    words.assign(values_of(*kind), 0);
    given.assign(values_of(*kind), nullptr);
  }
  for (const Row& row : rows) {
    const auto defect = [&](const std::string& what) {
      add_defect(defects, row.order, row.place, what);
    };
    const auto named = find_array(row.array);
    if (!named) {
      defect(in_quotes(row.array) + " is not an array of the data base");
      continue;
    }
    if (named->kind != *kind) {
      defect(row.array + " belongs to a " + std::string(kind_name(named->kind)) +
             ", the text is of a " + std::string(kind_name(*kind)) + " " + kind_source);
      continue;
    }
    const ArrayShape& shape = *named->shape;
    if (static_cast<int>(row.index.size()) != shape.rank) {
      defect(row.array + " has " +
             counted(static_cast<std::size_t>(shape.rank), "index", "indices") +
             ", the row gives " + std::to_string(row.index.size()));
      continue;
    }
    std::array<int, 3> index{1, 1, 1};
    bool good = true;
    for (int d = 0; d < shape.rank && good; ++d) {
      const std::string& written = row.index[static_cast<std::size_t>(d)];
      int i = 0;
      const auto r = std::from_chars(written.data(), written.data() + written.size(), i);
      if (written.empty() || r.ec != std::errc() || r.ptr != written.data() + written.size()) {
        defect("index " + in_quotes(written) + " of " + row.array + " is not a whole number");
        good = false;
      } else if (i < 1 || i > shape.dims[static_cast<std::size_t>(d)]) {
        defect("index " + std::to_string(i) + " of " + row.array + " is outside 1 to " +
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
      defect(name + ": " + reason);
      continue;
    }
    if (given[position] != nullptr) {
      defect(name + " is given again (first at " + given[position]->place + ")");
      continue;
    }
    given[position] = &row;
    words[position] = word;
  }
  // The defects in the order of the text, whatever found them.
  std::stable_sort(defects.begin(), defects.end(),
                   [](const Defect& a, const Defect& b) { return a.order < b.order; });
  for (Defect& d : defects) errors.push_back(std::move(d.text));
  if (!defects.empty()) return std::nullopt;
  std::size_t missing = 0;
  constexpr std::size_t NAMED = 5;
  for (std::size_t n = 0; n < given.size(); ++n) {
    if (given[n] != nullptr) continue;
    if (missing < NAMED) errors.push_back("no value for " + element_name(*kind, n));
    ++missing;
  }
  if (missing > NAMED) {
    const std::size_t more = missing - NAMED;
    errors.push_back("and " + counted(more, "more value is", "more values are") + " missing");
  }
  if (missing > 0) return std::nullopt;
  return ParsedFile{*kind, std::move(words)};
}

int dump_command(const std::filesystem::path& file, TextFormat format, std::optional<FileKind> kind,
                 std::ostream& out, std::ostream& err) {
  std::string reason;
  // As much as the longer kind of file holds: the programs read no further.
  const auto start = read_start(file, bytes_of(FileKind::season), reason);
  if (!start) {
    err << "noisecoef: " << shown_path(file) << ": " << reason << '\n';
    return 1;
  }
  const std::uintmax_t length = start->length;
  // The kind: as asked for, else as the programs take the file by its name, else by its length.
  if (!kind) kind = kind_of_name(file.filename().string());
  if (!kind && length <= bytes_of(FileKind::season)) {
    kind = kind_of_length(static_cast<std::size_t>(length));
  }
  if (!kind) {
    err << "noisecoef: " << shown_path(file) << ": " << length
        << " bytes is the length of neither a season file (" << bytes_of(FileKind::season)
        << " bytes) nor a Vd file (" << bytes_of(FileKind::vd)
        << " bytes); give --kind season or --kind vd\n";
    return 1;
  }
  if (length < bytes_of(*kind)) {
    err << "noisecoef: " << shown_path(file) << ": " << length << " bytes, short of the "
        << bytes_of(*kind) << " of a " << kind_name(*kind) << '\n';
    return 1;
  }
  if (length > bytes_of(*kind)) {
    err << "noisecoef: " << shown_path(file) << ": a " << kind_name(*kind)
        << "; the programs read its first " << bytes_of(*kind) << " bytes, the last "
        << counted(static_cast<std::size_t>(length - bytes_of(*kind)), "byte is", "bytes are")
        << " ignored and not dumped\n";
  }
  const std::span<const unsigned char> used(start->bytes.data(), bytes_of(*kind));
  write_text(*kind, words_from_bytes(used), format, out);
  return 0;
}

int build_command(const std::filesystem::path& text, const std::filesystem::path& file,
                  std::ostream& out, std::ostream& err) {
  std::string reason;
  const auto bytes = read_bytes(text, reason, MAX_TEXT_BYTES);
  if (!bytes) {
    err << "noisecoef: " << shown_path(text) << ": " << reason << '\n';
    return 1;
  }
  std::vector<std::string> errors;
  const std::string_view contents(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  const auto parsed = parse_text(contents, errors);
  if (!parsed) {
    constexpr std::size_t SHOWN = 20;
    for (std::size_t n = 0; n < errors.size() && n < SHOWN; ++n) {
      err << shown_path(text) << ": " << errors[n] << '\n';
    }
    if (errors.size() > SHOWN) {
      err << shown_path(text) << ": and "
          << counted(errors.size() - SHOWN, "more defect", "more defects") << '\n';
    }
    err << "noisecoef: " << shown_path(file) << " not written\n";
    return 1;
  }
  // The programs take a file by its name: a Vd file named ISCOF1, or a season file named
  // VDCOF2, would put the wrong numbers into their data base.
  if (const auto named = kind_of_name(file.filename().string()); named && *named != parsed->kind) {
    err << "noisecoef: " << shown_path(file) << ": is the name of a " << kind_name(*named)
        << ", and the text is of a " << kind_name(parsed->kind) << "; nothing written\n";
    return 1;
  }
  if (!write_coefficient_file(file, bytes_from_words(parsed->words), err)) return 1;
  out << "wrote " << shown_path(file) << ", a " << kind_name(parsed->kind) << " of "
      << bytes_of(parsed->kind) << " bytes\n";
  return 0;
}

}  // namespace noisecoef
