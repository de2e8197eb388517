// Free-form list input: the separators, the slash, null values and repeat counts, and quoted
// texts; integer and REAL answers are read by the number grammar of the model.
#include "noisemodel/list_input.hpp"

#include <algorithm>
#include <cstdint>

#include "noisemodel/number_text.hpp"
#include "noisemodel/text.hpp"

namespace noisemodel {

bool StringLines::next_line(std::string& line) {
  if (text_.empty()) return false;
  const std::size_t end = text_.find('\n');
  std::string_view taken = text_.substr(0, end);
  text_.remove_prefix(end == std::string_view::npos ? text_.size() : end + 1);
  if (!taken.empty() && taken.back() == '\r') taken.remove_suffix(1);
  line.assign(taken);
  return true;
}

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}
bool ends_value(char c) {
  return is_blank(c) || c == ',' || c == '/';
}

ListInputError bad(std::string detail) {
  return ListInputError{ListInputError::Kind::bad_value, std::move(detail)};
}

ListInputError end_of_input() {
  return ListInputError{ListInputError::Kind::end_of_input,
                        "end of input before the answer was complete"};
}

// One read: the line being read, the position in it, and the targets still to fill.
class Reader {
 public:
  Reader(LineSource& source, std::span<const Target> targets)
      : source_(source), targets_(targets) {}

  std::optional<ListInputError> run() {
    if (targets_.empty()) return std::nullopt;
    // A read begins on a fresh line.
    if (!source_.next_line(line_)) return end_of_input();
    bool comma_before = true;  // the start of the input counts as a comma for null values
    while (next_ < targets_.size()) {
      if (!skip_blanks()) return end_of_input();
      const char c = line_[pos_];
      if (c == '/') return std::nullopt;
      if (c == ',') {
        ++pos_;
        if (comma_before) ++next_;  // a null value
        comma_before = true;
        continue;
      }
      if (auto error = value()) return error;
      comma_before = after_value();
    }
    return std::nullopt;  // the rest of the line is discarded
  }

 private:
  // Skips blanks, tabs and line ends; false at the end of input.
  bool skip_blanks() {
    for (;;) {
      while (pos_ < line_.size() && is_blank(line_[pos_])) ++pos_;
      if (pos_ < line_.size()) return true;
      if (!source_.next_line(line_)) return false;
      pos_ = 0;
    }
  }

  // After a value: the blanks and at most one comma that separate it from the next; true when a
  // comma was among them.
  bool after_value() {
    while (pos_ < line_.size() && is_blank(line_[pos_])) ++pos_;
    if (pos_ < line_.size() && line_[pos_] == ',') {
      ++pos_;
      return true;
    }
    return false;
  }

  // One value, with its repeat count if it has one.
  std::optional<ListInputError> value() {
    std::size_t digits_end = pos_;
    while (digits_end < line_.size() && is_digit(line_[digits_end])) ++digits_end;
    std::int64_t repeat = 1;
    if (digits_end > pos_ && digits_end < line_.size() && line_[digits_end] == '*') {
      const std::string_view count(line_.data() + pos_, digits_end - pos_);
      const auto parsed = parse_integer(count);
      if (!parsed || *parsed <= 0) return bad(in_quotes(count) + " is not a positive repeat count");
      repeat = *parsed;
      pos_ = digits_end + 1;
      if (pos_ >= line_.size() || ends_value(line_[pos_])) {
        // r* alone: the next r targets keep their values.
        next_ = static_cast<std::size_t>(std::min<std::int64_t>(
            static_cast<std::int64_t>(targets_.size()), static_cast<std::int64_t>(next_) + repeat));
        return std::nullopt;
      }
    }
    bool is_text = false;
    std::string item;
    if (line_[pos_] == '\'') {
      is_text = true;
      if (auto error = text(item)) return error;
    } else {
      const std::size_t start = pos_;
      while (pos_ < line_.size() && !ends_value(line_[pos_])) ++pos_;
      item.assign(line_, start, pos_ - start);
    }
    for (; repeat > 0 && next_ < targets_.size(); --repeat, ++next_) {
      if (auto error = assign(targets_[next_], item, is_text)) return error;
    }
    return std::nullopt;
  }

  // A text in apostrophes, which may go on over line ends; two apostrophes stand for one. The
  // character after the closing apostrophe is the value's separator.
  std::optional<ListInputError> text(std::string& item) {
    ++pos_;
    for (;;) {
      if (pos_ >= line_.size()) {
        if (!source_.next_line(line_)) return end_of_input();
        pos_ = 0;
        continue;
      }
      const char c = line_[pos_++];
      if (c != '\'') {
        item.push_back(c);
        continue;
      }
      if (pos_ < line_.size() && line_[pos_] == '\'') {
        item.push_back('\'');
        ++pos_;
        continue;
      }
      break;
    }
    // A blank, a comma and a slash are handled by the separator rules; any other character is
    // taken as the separator and dropped.
    if (pos_ < line_.size() && !ends_value(line_[pos_])) ++pos_;
    return std::nullopt;
  }

  static std::optional<ListInputError> assign(const Target& target, const std::string& item,
                                              bool is_text) {
    switch (target.kind()) {
      case Target::Kind::integer: {
        if (is_text) return bad("a text in apostrophes is not an integer");
        INT value = 0;
        switch (read_integer(item, value)) {
          case NumberText::ok:
            break;
          case NumberText::out_of_range:
            return bad(in_quotes(item) + " is outside the range of an integer");
          case NumberText::malformed:
            return bad(in_quotes(item) + " is not an integer");
        }
        target.integer() = value;
        return std::nullopt;
      }
      case Target::Kind::real: {
        if (is_text) return bad("a text in apostrophes is not a number");
        REAL value = 0.0F;
        switch (read_real(item, value)) {
          case NumberText::ok:
            target.real() = value;
            return std::nullopt;
          case NumberText::out_of_range:
            return bad(in_quotes(item) + " is too large for a REAL");
          case NumberText::malformed:
            break;
        }
        return bad(in_quotes(item) + " is not a number");
      }
      case Target::Kind::text: {
        if (!is_text) return bad(in_quotes(item) + " is not a text in apostrophes");
        const std::span<char> field = target.text();
        const std::size_t kept = std::min(field.size(), item.size());
        std::copy_n(item.begin(), kept, field.begin());
        std::fill(field.begin() + static_cast<std::ptrdiff_t>(kept), field.end(), ' ');
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  LineSource& source_;
  std::span<const Target> targets_;
  std::string line_;
  std::size_t pos_ = 0;
  std::size_t next_ = 0;  // the next target to fill
};

}  // namespace

std::optional<ListInputError> read_list(LineSource& source, std::span<const Target> targets) {
  return Reader(source, targets).run();
}

}  // namespace noisemodel
