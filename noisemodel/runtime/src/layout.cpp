// The layout notation and the rendering of records and fields.
#include "noisemodel/layout.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace noisemodel {
namespace {

constexpr int MAX_WIDTH = 1000;
constexpr int MAX_DECIMALS = 60;
constexpr int SIGNIFICANT = 7;  // digits a REAL field shows; positions after them are 0

[[noreturn]] void malformed(std::string_view notation, std::string_view why) {
  throw std::invalid_argument("layout \"" + std::string(notation) + "\": " + std::string(why));
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads an unsigned number at pos; -1 when there is none.
int number(std::string_view text, std::size_t& pos) {
  if (pos >= text.size() || !is_digit(text[pos])) return -1;
  int value = 0;
  while (pos < text.size() && is_digit(text[pos])) {
    value = value * 10 + (text[pos] - '0');
    if (value > MAX_WIDTH) return MAX_WIDTH + 1;
    ++pos;
  }
  return value;
}

bool takes_value(Layout::Item::Kind kind) {
  return kind == Layout::Item::Kind::integer || kind == Layout::Item::Kind::real ||
         kind == Layout::Item::Kind::text || kind == Layout::Item::Kind::text_own_length;
}

std::string asterisks(int width) {
  return std::string(static_cast<std::size_t>(width), '*');
}

std::string right_justified(std::string_view text, int width) {
  const auto w = static_cast<std::size_t>(width);
  if (text.size() > w) return asterisks(width);
  std::string field(w - text.size(), ' ');
  field.append(text);
  return field;
}

__extension__ typedef unsigned __int128 Wide;

// Powers of ten as wide integers.
Wide power_of_ten(int n) {
  Wide p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// Decimal digits of a wide integer, most significant first; "0" for zero.
std::string wide_digits(Wide n) {
  char buffer[48];
  char* end = buffer + sizeof buffer;
  char* p = end;
  while (n > static_cast<Wide>(UINT64_MAX)) {
    // Peel off 19 digits at a time so the rest fits in 64 bits.
    constexpr std::uint64_t chunk = 10000000000000000000ULL;
    std::uint64_t low = static_cast<std::uint64_t>(n % chunk);
    n /= chunk;
    for (int i = 0; i < 19; ++i) {
      *--p = static_cast<char>('0' + low % 10);
      low /= 10;
    }
  }
  std::uint64_t rest = static_cast<std::uint64_t>(n);
  do {
    *--p = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  return std::string(p, end);
}

// The magnitude of the value times 10^d, rounded to a whole number with a half rounded away from
// zero, as decimal digits. Exact: the float's binary value is expanded, never a decimal
// approximation of it.
std::string scaled_digits(float magnitude, int decimals) {
  int exponent = 0;
  const float fraction = std::frexp(magnitude, &exponent);  // magnitude = fraction * 2^exponent
  // A 24-bit integer mantissa and its binary exponent: magnitude = mantissa * 2^shift.
  const auto mantissa = static_cast<std::uint32_t>(std::ldexp(fraction, 24));
  const int shift = exponent - 24;
  // log2(10) < 3.33: the scaled value has at most 24 + shift + 3.33 d bits.
  const int bits = 24 + shift + (decimals * 333 + 99) / 100;
  if (mantissa == 0) return "0";
  if (shift >= 0 && bits <= 126) {
    return wide_digits((static_cast<Wide>(mantissa) << shift) * power_of_ten(decimals));
  }
  if (shift < 0 && 24 + (decimals * 333 + 99) / 100 <= 126) {
    const Wide numerator = static_cast<Wide>(mantissa) * power_of_ten(decimals);
    const int right = -shift;
    if (right >= 127) return "0";  // the numerator is below 2^126: less than half
    const Wide whole = numerator >> right;
    const Wide rest = numerator - (whole << right);
    const Wide half = static_cast<Wide>(1) << (right - 1);
    return wide_digits(rest >= half ? whole + 1 : whole);
  }
  // Beyond the wide integers: the exact expansion of the value as text, every float being a
  // finite binary fraction of at most 149 digits after the point.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(magnitude),
                                    std::chars_format::fixed, 160);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t point = text.find('.');
  std::string digits(text.substr(0, point));
  digits.append(text.substr(point + 1, static_cast<std::size_t>(decimals)));
  const bool up = text[point + 1 + static_cast<std::size_t>(decimals)] >= '5';
  if (up) {
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits.insert(digits.begin(), '1');
    } else {
      ++digits[i - 1];
    }
  }
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

}  // namespace

Layout::Layout(std::string_view notation) {
  std::size_t pos = 0;
  while (pos < notation.size()) {
    const char c = notation[pos];
    if (c == ' ' || c == ',') {
      ++pos;
      continue;
    }
    if (c == '"') {
      // A literal; a doubled quote inside it stands for one quote.
      Item item{};
      item.kind = Item::Kind::literal;
      ++pos;
      for (;;) {
        if (pos >= notation.size()) malformed(notation, "a literal has no closing quote");
        if (notation[pos] == '"') {
          if (pos + 1 < notation.size() && notation[pos + 1] == '"') {
            item.text.push_back('"');
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        item.text.push_back(notation[pos++]);
      }
      items_.push_back(std::move(item));
      continue;
    }
    if (c == '/') {
      Item item{};
      item.kind = Item::Kind::slash;
      items_.push_back(std::move(item));
      ++pos;
      continue;
    }
    const int count = number(notation, pos);
    if (count == 0 || count > MAX_WIDTH) malformed(notation, "a count must be from 1 to 1000");
    if (pos >= notation.size()) malformed(notation, "a count stands without an item");
    const char letter = notation[pos++];
    if (letter == 'X') {
      if (count < 0) malformed(notation, "X needs its number of blanks");
      Item item{};
      item.kind = Item::Kind::blanks;
      item.width = count;
      items_.push_back(std::move(item));
      continue;
    }
    Item item{};
    if (letter == 'I' || letter == 'F' || letter == 'A') {
      const int width = number(notation, pos);
      if (width == 0 || width > MAX_WIDTH) malformed(notation, "a width must be from 1 to 1000");
      item.width = width;
      if (letter == 'I') {
        if (width < 0) malformed(notation, "I needs a width");
        item.kind = Item::Kind::integer;
      } else if (letter == 'A') {
        item.kind = width < 0 ? Item::Kind::text_own_length : Item::Kind::text;
        item.width = std::max(width, 0);
      } else {
        if (width < 0 || pos >= notation.size() || notation[pos] != '.') {
          malformed(notation, "F needs a width and decimals, as in F7.3");
        }
        ++pos;
        const int decimals = number(notation, pos);
        if (decimals < 0 || decimals > MAX_DECIMALS) {
          malformed(notation, "F needs from 0 to 60 decimals");
        }
        item.kind = Item::Kind::real;
        item.decimals = decimals;
      }
    } else {
      malformed(notation, std::string("unknown item '") + letter + "'");
    }
    if (pos < notation.size() && notation[pos] != ' ' && notation[pos] != ',' &&
        notation[pos] != '/' && notation[pos] != '"') {
      malformed(notation, "items must be separated");
    }
    for (int k = 0; k < std::max(count, 1); ++k) items_.push_back(item);
  }
}

void Layout::render(std::span<const Value> values,
                    const std::function<void(std::string_view)>& emit) const {
  std::string record;
  std::size_t blanks = 0;  // blanks of nX, written only when something follows them
  const auto append = [&](std::string_view text) {
    record.append(blanks, ' ');
    blanks = 0;
    record.append(text);
  };
  const auto end_record = [&] {
    emit(record);
    record.clear();
    blanks = 0;
  };
  const bool has_value_items = std::any_of(items_.begin(), items_.end(),
                                           [](const Item& item) { return takes_value(item.kind); });
  std::size_t next = 0;  // the next value to write
  for (;;) {
    for (const Item& item : items_) {
      if (takes_value(item.kind)) {
        if (next == values.size()) {
          end_record();
          return;
        }
        const Value& value = values[next++];
        switch (item.kind) {
          case Item::Kind::integer:
            if (!std::holds_alternative<INT>(value)) {
              throw std::invalid_argument("an I field needs an integer");
            }
            append(render_integer(std::get<INT>(value), item.width));
            break;
          case Item::Kind::real:
            if (!std::holds_alternative<REAL>(value)) {
              throw std::invalid_argument("an F field needs a REAL");
            }
            append(render_real(std::get<REAL>(value), item.width, item.decimals));
            break;
          case Item::Kind::text:
          case Item::Kind::text_own_length: {
            if (!std::holds_alternative<std::string_view>(value)) {
              throw std::invalid_argument("an A field needs a text");
            }
            const std::string_view text = std::get<std::string_view>(value);
            if (item.kind == Item::Kind::text) {
              append(render_text(text, item.width));
            } else {
              append(text);
            }
            break;
          }
          default:
            break;
        }
        continue;
      }
      switch (item.kind) {
        case Item::Kind::literal:
          append(item.text);
          break;
        case Item::Kind::blanks:
          blanks += static_cast<std::size_t>(item.width);
          break;
        case Item::Kind::slash:
          end_record();
          break;
        default:
          break;
      }
    }
    // The layout is used up: it starts again while values remain.
    if (!has_value_items || next == values.size()) {
      end_record();
      return;
    }
    end_record();
  }
}

std::vector<std::string> Layout::records(std::span<const Value> values) const {
  std::vector<std::string> out;
  render(values, [&](std::string_view record) { out.emplace_back(record); });
  return out;
}

std::string render_integer(INT value, int width) {
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return right_justified(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)),
                         width);
}

std::string render_real(REAL value, int width, int decimals) {
  if (!std::isfinite(value)) return asterisks(width);
  std::string digits = scaled_digits(std::fabs(value), decimals);
  const bool zero = digits == "0";
  // Only the leading seven significant digits are shown.
  if (!zero && digits.size() > SIGNIFICANT) {
    std::fill(digits.begin() + SIGNIFICANT, digits.end(), '0');
  }
  const auto d = static_cast<std::size_t>(decimals);
  if (digits.size() <= d) digits.insert(0, d + 1 - digits.size(), '0');
  std::string text;
  text.reserve(digits.size() + 2);
  if (std::signbit(value) && !zero) text.push_back('-');
  const std::size_t integer_length = digits.size() - d;
  const bool integer_zero = integer_length == 1 && digits[0] == '0';
  if (!integer_zero || decimals == 0) text.append(digits, 0, integer_length);
  text.push_back('.');
  text.append(digits, integer_length, d);
  return right_justified(text, width);
}

std::string render_text(std::string_view text, int width) {
  const auto w = static_cast<std::size_t>(width);
  if (text.size() >= w) return std::string(text.substr(0, w));
  std::string field(w - text.size(), ' ');
  field.append(text);
  return field;
}

void write_values(RecordSink& to, const Layout& layout, std::span<const Value> values) {
  layout.render(values, [&](std::string_view record) { to.put_record(record); });
}

}  // namespace noisemodel
