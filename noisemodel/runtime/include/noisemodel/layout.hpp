// The layout notation and the rendering of records and fields.
//
// A layout is written in the notation itself, e.g.
//   Layout{R"(4X F7.3 4F8.1 5F5.1)"}  or  Layout{R"(/ 1X " INPUT SEASON, 1=WINTER")"}
// with quoted literal text, nX (n blanks), / (ends a record), Iw, Fw.d, Aw, A and repeat counts
// (4F8.1). Applied to a list of values it produces records, which go to a RecordSink (the
// console or a listing). A layout knows nothing of where its values come from.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "noisemodel/real.hpp"

namespace noisemodel {

// One value of a write: an integer for Iw, a REAL for Fw.d, a text for Aw and A.
using Value = std::variant<INT, REAL, std::string_view>;

// Where records go: the console (with carriage control) or a listing file.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void put_record(std::string_view record) = 0;
};

class Layout {
 public:
  // Parses the notation; a malformed notation throws std::invalid_argument.
  explicit Layout(std::string_view notation);

  // Renders the records of the layout for the values, in order, and hands each to the sink.
  // Each record is built in place, field by field, without a text per field.
  void render(std::span<const Value> values, RecordSink& to) const;
  // The records as texts, for checks.
  std::vector<std::string> records(std::span<const Value> values) const;

  struct Item {
    enum class Kind { literal, blanks, slash, integer, real, text, text_own_length };
    Kind kind;
    int width = 0;     // nX: n; Iw, Aw: w; Fw.d: w
    int decimals = 0;  // Fw.d: d
    std::string text;  // literal
  };

 private:
  std::vector<Item> items_;       // repeat counts expanded
  bool has_value_items_ = false;  // a layout without them writes its text once
};

// One field as a text, for checks and messages; records render their fields in place.
std::string render_integer(INT value, int width);              // Iw
std::string render_real(REAL value, int width, int decimals);  // Fw.d
std::string render_text(std::string_view text, int width);     // Aw

// Converts the values of a write to Value.
inline Value to_value(INT v) {
  return v;
}
inline Value to_value(REAL v) {
  return v;
}
inline Value to_value(std::string_view v) {
  return v;
}
inline Value to_value(const char* v) {
  return std::string_view(v);
}
template <std::size_t N>
Value to_value(const std::array<char, N>& v) {
  return std::string_view(v.data(), N);
}
Value to_value(double) = delete;  // REALs are floats: convert where the value is made
Value to_value(bool) = delete;

// Writes the records of a layout for the given values to a sink.
void write_values(RecordSink& to, const Layout& layout, std::span<const Value> values);

template <class... V>
void write(RecordSink& to, const Layout& layout, const V&... values) {
  const std::array<Value, sizeof...(V)> list{to_value(values)...};
  write_values(to, layout, list);
}

}  // namespace noisemodel
