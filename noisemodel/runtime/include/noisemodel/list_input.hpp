// Free-form list input: typed answers read into integer, REAL and fixed-length text targets.
//
// A read takes lines from a LineSource (the console, or a string in tests) and gives one value
// to each target in order. Values are separated by blanks, tabs, a comma or the end of a line;
// a slash ends the read; a null value or a repeat count "r*" leaves a target as it is; "r*c"
// gives c to r targets. Integers are an optional sign and digits; REALs an optional sign,
// digits with an optional point and an optional E or D exponent; texts are quoted with
// apostrophes (the number grammar is the model's, noisemodel/number_text.hpp). An answer that
// cannot be read, and the end of input, are input errors.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "noisemodel/real.hpp"

namespace noisemodel {

// The variable that receives one typed value.
class Target {
 public:
  enum class Kind { integer, real, text };

  Target(INT& value) : kind_(Kind::integer), integer_(&value) {}
  Target(REAL& value) : kind_(Kind::real), real_(&value) {}
  // A text target of fixed length: the value is blank-filled or cut to text.size().
  Target(std::span<char> text) : kind_(Kind::text), text_(text) {}

  Kind kind() const { return kind_; }
  INT& integer() const { return *integer_; }
  REAL& real() const { return *real_; }
  std::span<char> text() const { return text_; }

 private:
  Kind kind_;
  INT* integer_ = nullptr;
  REAL* real_ = nullptr;
  std::span<char> text_;
};

// Where a read takes its lines from.
class LineSource {
 public:
  virtual ~LineSource() = default;
  // The next line without its line end (LF, or CR LF); false at the end of input. A last
  // line without a line end still counts as a line.
  virtual bool next_line(std::string& line) = 0;
};

// Lines taken from a string, for tests and fuzzing.
class StringLines : public LineSource {
 public:
  explicit StringLines(std::string_view text) : text_(text) {}
  bool next_line(std::string& line) override;

 private:
  std::string_view text_;
};

// Why a read failed.
struct ListInputError {
  enum class Kind { bad_value, end_of_input };
  Kind kind;
  std::string detail;  // in plain words, e.g. "'1.0' is not an integer"
};

// Reads one value for each target by the rules of free-form list input. Targets that receive
// no value keep what they hold. On an error, the targets filled before it keep their values.
std::optional<ListInputError> read_list(LineSource& source, std::span<const Target> targets);

}  // namespace noisemodel
