// The console: records placed by their first character, the open-line flag, and answer lines.
#include <istream>
#include <ostream>
#include <string>

#include "noisemodel/io.hpp"

namespace noisemodel {

void Console::put_record(std::string_view record) {
  const char control = record.empty() ? ' ' : record.front();
  const std::string_view shown = record.empty() ? record : record.substr(1);
  switch (control) {
    case '+':
      // Over the current line: back to its start.
      if (line_open_) out_ << '\r';
      break;
    case '0':
      end_line();
      out_ << "\r\n";
      break;
    case '1':
      end_line();
      out_ << "\f\b \r";
      break;
    default:
      end_line();
      break;
  }
  out_ << shown;
  line_open_ = true;
}

void Console::end_line() {
  if (line_open_) out_ << "\r\n";
  line_open_ = false;
}

bool Console::flush_quietly() {
  out_.flush();
  return static_cast<bool>(out_);
}

void Console::flush() {
  if (!flush_quietly()) {
    error_stop(Operation::writing, CONSOLE_OUTPUT_NAME, "the standard output cannot be written");
  }
}

bool Console::next_line(std::string& line) {
  if (!std::getline(in_, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace noisemodel
