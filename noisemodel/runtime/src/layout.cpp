// The layout notation and the rendering of records and fields.
//
// A record is built in place: each field is written straight into the text of its record, and
// a REAL is rounded in 64-bit integer arithmetic from the exact binary value of the float
// whenever the scaled value fits (every field of the programs' tables does); only wider values
// take the exact decimal expansion of the float.
#include "noisemodel/layout.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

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

// The text of one record, built in place: on the stack up to the length of every record of the
// programs, on the heap only beyond that.
class RecordText {
 public:
  RecordText() = default;
  RecordText(const RecordText&) = delete;
  RecordText& operator=(const RecordText&) = delete;

  // Room for n more characters at the end of the record; returns where they go.
  char* extend(std::size_t n) {
    if (size_ + n > capacity_) grow(size_ + n);
    char* at = data_ + size_;
    size_ += n;
    return at;
  }
  void append(std::string_view text) {
    if (!text.empty()) std::memcpy(extend(text.size()), text.data(), text.size());
  }
  void append_blanks(std::size_t n) {
    if (n != 0) std::memset(extend(n), ' ', n);
  }
  // Room for a field of n characters, filled with blanks.
  char* extend_with_blanks(std::size_t n) {
    // A field of the usual width is filled by one store of FILL blanks, which the room kept
    // beyond the end of the record takes.
    if (size_ + n + FILL > capacity_) grow(size_ + n + FILL);
    char* at = data_ + size_;
    if (n <= FILL) {
      std::memcpy(at, BLANKS, FILL);
    } else {
      std::memset(at, ' ', n);
    }
    size_ += n;
    return at;
  }
  std::string_view view() const { return {data_, size_}; }
  void clear() { size_ = 0; }

 private:
  void grow(std::size_t need) {
    const std::size_t capacity = std::max(need, 2 * capacity_);
    auto bigger = std::make_unique<char[]>(capacity);
    std::memcpy(bigger.get(), data_, size_);
    heap_ = std::move(bigger);
    data_ = heap_.get();
    capacity_ = capacity;
  }

  static constexpr std::size_t INLINE = 256;
  static constexpr std::size_t FILL = 16;
  static constexpr char BLANKS[FILL + 1] = "                ";
  char inline_[INLINE];
  std::unique_ptr<char[]> heap_;
  char* data_ = inline_;
  std::size_t size_ = 0;
  std::size_t capacity_ = INLINE;
};

// A field of width w: the text right-justified, or w asterisks when the text is longer.
void put_right_justified(RecordText& out, std::string_view text, int width) {
  const auto w = static_cast<std::size_t>(width);
  char* field = out.extend(w);
  if (text.size() > w) {
    std::memset(field, '*', w);
    return;
  }
  std::memset(field, ' ', w - text.size());
  std::memcpy(field + (w - text.size()), text.data(), text.size());
}

// Powers of ten that fit in 64 bits.
constexpr std::uint64_t POW10[20] = {1ULL,
                                     10ULL,
                                     100ULL,
                                     1000ULL,
                                     10000ULL,
                                     100000ULL,
                                     1000000ULL,
                                     10000000ULL,
                                     100000000ULL,
                                     1000000000ULL,
                                     10000000000ULL,
                                     100000000000ULL,
                                     1000000000000ULL,
                                     10000000000000ULL,
                                     100000000000000ULL,
                                     1000000000000000ULL,
                                     10000000000000000ULL,
                                     100000000000000000ULL,
                                     1000000000000000000ULL,
                                     10000000000000000000ULL};

// The longest digit string of a scaled REAL: 39 integer digits of the largest float and 60
// decimals, with one more for a carry.
constexpr std::size_t MAX_DIGITS = 128;

// The exact value of a float times 10^d, rounded to a whole number with a half rounded away
// from zero, when that fits in 64 bits: the float is a 24-bit integer mantissa times a power of
// two, so the product and the rounding are exact integer operations. false when it does not
// fit.
bool scaled_in_64_bits(float magnitude, int decimals, std::uint64_t& scaled) {
  if (decimals >= static_cast<int>(std::size(POW10))) return false;
  const auto bits = std::bit_cast<std::uint32_t>(magnitude);
  const auto biased = static_cast<int>(bits >> 23);  // the sign bit is clear
  std::uint64_t mantissa = bits & 0x7FFFFFU;
  int shift = -149;  // a subnormal: mantissa * 2^-149
  if (biased != 0) {
    mantissa |= 0x800000U;
    shift = biased - 150;
  }
  const std::uint64_t power = POW10[decimals];
  if (shift >= 0) {
    return shift <= 40 && !__builtin_mul_overflow(mantissa << shift, power, &scaled);
  }
  std::uint64_t numerator = 0;
  if (__builtin_mul_overflow(mantissa, power, &numerator)) return false;
  const int right = -shift;
  if (right >= 64) {
    // Below 2^64 the numerator reaches half of 2^right only when right is 64.
    scaled = right == 64 && numerator >= (std::uint64_t{1} << 63) ? 1 : 0;
    return true;
  }
  const std::uint64_t whole = numerator >> right;
  const std::uint64_t rest = numerator & ((std::uint64_t{1} << right) - 1);
  scaled = whole + (rest >= (std::uint64_t{1} << (right - 1)) ? 1 : 0);
  return true;
}

// The digit pairs 00 to 99.
constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the n lowest decimal digits of v leftwards, ending before p, and takes them from v;
// returns where the digits begin. Digits beyond those of v are 0.
char* put_digits_leftwards(char* p, std::uint64_t& v, std::size_t n) {
  for (; n >= 2; n -= 2) {
    p -= 2;
    std::memcpy(p, DIGIT_PAIRS + 2 * (v % 100), 2);
    v /= 100;
  }
  if (n != 0) {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return p;
}

// Writes n zeros leftwards, ending before p; returns where they begin.
char* put_zeros_leftwards(char* p, std::size_t n) {
  for (; n != 0; --n) *--p = '0';
  return p;
}

// A rounded REAL as the program shows it: the rounded value times 10^d has `count` digits
// (1 for zero), of which the leading ones, at most seven, are `shown` and the `hidden` ones after
// them are printed as 0.
struct ScaledReal {
  std::uint64_t shown;
  std::size_t hidden;
  std::size_t count;
};

// The digit count of n, 1 for 0.
std::size_t digit_count(std::uint64_t n) {
  // 0 has the one digit of 1. log10(2) is about 1233/4096: the estimate from the bit length is
  // exact or one too small.
  const std::uint64_t m = n | 1;
  const auto estimate = static_cast<std::size_t>((std::bit_width(m) * 1233) >> 12);
  return estimate + (m >= POW10[estimate] ? 1 : 0);
}

ScaledReal from_scaled(std::uint64_t scaled) {
  const std::size_t count = digit_count(scaled);
  const std::size_t hidden = count > SIGNIFICANT ? count - SIGNIFICANT : 0;
  return {hidden == 0 ? scaled : scaled / POW10[hidden], hidden, count};
}

// The same beyond 64 bits, from the exact decimal expansion of the float (every float is a
// finite binary fraction of at most 149 digits after the point).
[[gnu::noinline]] ScaledReal scaled_exact(float magnitude, int decimals) {
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(magnitude),
                                    std::chars_format::fixed, 160);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t point = text.find('.');
  const auto d = static_cast<std::size_t>(decimals);
  // The integer digits and the first d decimals, after one leading 0 for a carry.
  char digits[MAX_DIGITS];
  std::size_t count = 0;
  digits[count++] = '0';
  for (std::size_t i = 0; i < point; ++i) digits[count++] = text[i];
  for (std::size_t i = 0; i < d; ++i) digits[count++] = text[point + 1 + i];
  if (text[point + 1 + d] >= '5') {
    std::size_t i = count;
    while (digits[i - 1] == '9') digits[--i] = '0';
    ++digits[i - 1];
  }
  std::size_t first = 0;
  while (first + 1 < count && digits[first] == '0') ++first;
  const std::size_t length = count - first;
  const std::size_t hidden = length > SIGNIFICANT ? length - SIGNIFICANT : 0;
  std::uint64_t shown = 0;
  for (std::size_t i = first; i < count - hidden; ++i) {
    shown = shown * 10 + static_cast<std::uint64_t>(digits[i] - '0');
  }
  return {shown, hidden, length};
}

// Fw.d: the value rounded to d decimals from its exact binary value; at most seven significant
// digits, later positions printed as 0; "-" only when the rounded value is not zero; no integer
// digit when the integer part is zero (except for d = 0); the decimal point always. The text is
// right-justified, or asterisks fill the field when it is wider.
void put_real(RecordText& out, REAL value, int width, int decimals) {
  const auto w = static_cast<std::size_t>(width);
  char* const field = out.extend_with_blanks(w);
  if (!std::isfinite(value)) {
    std::memset(field, '*', w);
    return;
  }
  const float magnitude = std::fabs(value);
  std::uint64_t scaled = 0;
  const ScaledReal r = scaled_in_64_bits(magnitude, decimals, scaled)
                           ? from_scaled(scaled)
                           : scaled_exact(magnitude, decimals);
  const auto d = static_cast<std::size_t>(decimals);
  const bool sign = std::signbit(value) && r.shown != 0;
  const std::size_t integer_digits = r.count > d ? r.count - d : 0;
  if ((sign ? 1 : 0) + integer_digits + 1 + d > w) {
    std::memset(field, '*', w);
    return;
  }
  // From the right: the decimals, the point, the integer digits, the sign. The hidden digits
  // come first from the right, as zeros.
  char* p = field + w;
  std::uint64_t shown = r.shown;
  const std::size_t hidden_decimals = std::min(r.hidden, d);
  p = put_zeros_leftwards(p, hidden_decimals);
  p = put_digits_leftwards(p, shown, d - hidden_decimals);
  *--p = '.';
  const std::size_t hidden_integer = std::min(r.hidden - hidden_decimals, integer_digits);
  p = put_zeros_leftwards(p, hidden_integer);
  p = put_digits_leftwards(p, shown, integer_digits - hidden_integer);
  if (sign) *--p = '-';
}

// Iw: the digits with "-" before a negative value.
void put_integer(RecordText& out, INT value, int width) {
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  put_right_justified(out, std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)),
                      width);
}

// Aw: the first w characters, or the text after w minus its length blanks.
void put_text(RecordText& out, std::string_view text, int width) {
  const auto w = static_cast<std::size_t>(width);
  if (text.size() >= w) {
    out.append(text.substr(0, w));
    return;
  }
  out.append_blanks(w - text.size());
  out.append(text);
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
  has_value_items_ = std::any_of(items_.begin(), items_.end(),
                                 [](const Item& item) { return takes_value(item.kind); });
}

void Layout::render(std::span<const Value> values, RecordSink& to) const {
  RecordText record;
  std::size_t blanks = 0;  // blanks of nX, written only when something follows them
  const auto before_item = [&] {
    record.append_blanks(blanks);
    blanks = 0;
  };
  const auto end_record = [&] {
    to.put_record(record.view());
    record.clear();
    blanks = 0;
  };
  std::size_t next = 0;  // the next value to write
  for (;;) {
    for (const Item& item : items_) {
      switch (item.kind) {
        case Item::Kind::literal:
          before_item();
          record.append(item.text);
          continue;
        case Item::Kind::blanks:
          blanks += static_cast<std::size_t>(item.width);
          continue;
        case Item::Kind::slash:
          end_record();
          continue;
        default:
          break;
      }
      if (next == values.size()) {
        end_record();
        return;
      }
      const Value& value = values[next++];
      before_item();
      switch (item.kind) {
        case Item::Kind::integer: {
          const INT* v = std::get_if<INT>(&value);
          if (v == nullptr) throw std::invalid_argument("an I field needs an integer");
          put_integer(record, *v, item.width);
          break;
        }
        case Item::Kind::real: {
          const REAL* v = std::get_if<REAL>(&value);
          if (v == nullptr) throw std::invalid_argument("an F field needs a REAL");
          put_real(record, *v, item.width, item.decimals);
          break;
        }
        default: {
          const std::string_view* v = std::get_if<std::string_view>(&value);
          if (v == nullptr) throw std::invalid_argument("an A field needs a text");
          if (item.kind == Item::Kind::text) {
            put_text(record, *v, item.width);
          } else {
            record.append(*v);
          }
          break;
        }
      }
    }
    // The layout is used up: it starts again while values remain.
    end_record();
    if (!has_value_items_ || next == values.size()) return;
  }
}

std::vector<std::string> Layout::records(std::span<const Value> values) const {
  struct Collected : RecordSink {
    std::vector<std::string> records;
    void put_record(std::string_view record) override { records.emplace_back(record); }
  } collected;
  render(values, collected);
  return std::move(collected.records);
}

std::string render_integer(INT value, int width) {
  RecordText field;
  put_integer(field, value, width);
  return std::string(field.view());
}

std::string render_real(REAL value, int width, int decimals) {
  RecordText field;
  put_real(field, value, width, decimals);
  return std::string(field.view());
}

std::string render_text(std::string_view text, int width) {
  RecordText field;
  put_text(field, text, width);
  return std::string(field.view());
}

void write_values(RecordSink& to, const Layout& layout, std::span<const Value> values) {
  layout.render(values, to);
}

}  // namespace noisemodel
