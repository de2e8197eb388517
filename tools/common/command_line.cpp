// The misuse form of the tools, the parser's errors mapped onto it, and the demo folder.
#include "command_line.hpp"

#include <CLI/Error.hpp>
#include <system_error>

#include "noisemodel/text.hpp"

namespace noisetools {

namespace {

// Whether text starts with prefix; the rest after it in rest.
bool starts(std::string_view text, std::string_view prefix, std::string_view& rest) {
  if (!text.starts_with(prefix)) return false;
  rest = text.substr(prefix.size());
  return true;
}

// Whether text ends with suffix; what is before it in rest.
bool ends(std::string_view text, std::string_view suffix, std::string_view& rest) {
  if (!text.ends_with(suffix)) return false;
  rest = text.substr(0, text.size() - suffix.size());
  return true;
}

std::string shown(std::string_view text) {
  return noisemodel::shown(text);
}

std::string quoted(std::string_view text) {
  std::string result = "'";
  result += shown(text);
  result += '\'';
  return result;
}

// A word of the command line that no option took.
Misuse extra_word(std::string_view word, std::string_view command) {
  if (word.size() > 1 && word.front() == '-') {
    return {shown(word.substr(0, word.find('='))), "is not an option of " + std::string(command)};
  }
  return {shown(word), "is no option of " + std::string(command) +
                           " nor the value of one (each option takes one value)"};
}

}  // namespace

std::string misuse_text(std::string_view program, const Misuse& misuse) {
  std::string text(program);
  text += ": ";
  if (!misuse.argument.empty()) text += misuse.argument + ": ";
  text += misuse.reason;
  text += "\nRun ";
  text += program;
  text += " --help for the options.\n";
  return text;
}

std::string misuse_text(std::string_view program, std::string_view argument_and_reason) {
  return misuse_text(program, Misuse{"", std::string(argument_and_reason)});
}

Misuse misuse_of(const CLI::ParseError& error, std::string_view command) {
  const std::string kind = error.get_name();
  const std::string_view message = error.what();
  std::string_view name, rest;
  // "NAME: DETAIL", the form of most checks of a value.
  const std::size_t colon = message.find(": ");
  if (colon != std::string_view::npos) {
    name = message.substr(0, colon);
    rest = message.substr(colon + 2);
  }
  // "The following argument(s) was/were not expected: WORD ..." (an ExtrasError, which a
  // subcommand gives its own name); the first word is named.
  if (message.starts_with("The following argument") && colon != std::string_view::npos) {
    return extra_word(rest.substr(0, rest.find(' ')), command);
  }
  if (kind == "RequiredError") {
    if (message == "A subcommand is required") {
      return {"COMMAND", "no command is given"};
    }
    if (ends(message, " is required", name)) return {shown(name), "is required"};
  } else if (kind == "ArgumentMismatch") {
    std::string_view detail;
    if (colon != std::string_view::npos && (starts(rest, "At Most ", detail))) {
      return {shown(name), "is given more than once; give it once"};
    }
    if (colon != std::string_view::npos && ends(rest, " missing", detail)) {
      return {shown(name), "needs a value"};
    }
    if (ends(message, " was given a disallowed flag override", name)) {
      return {shown(name), "takes no value"};
    }
    std::string_view after;
    if (starts(message, "Expected ", after)) {
      const std::size_t to = after.find(" arguments to ");
      const std::size_t got = after.rfind(", got ");
      if (to != std::string_view::npos && got != std::string_view::npos && got > to) {
        return {shown(after.substr(to + 14, got - to - 14)),
                "takes " + std::string(after.substr(0, to)) + " values, and " +
                    std::string(after.substr(got + 6)) + " are given"};
      }
    }
  } else if (kind == "ConversionError") {
    std::string_view after;
    if (starts(message, "Could not convert: ", after)) {
      const std::size_t equals = after.find(" = ");
      if (equals != std::string_view::npos) {
        return {shown(after.substr(0, equals)),
                quoted(after.substr(equals + 3)) + " is not a value it takes"};
      }
    }
    if (starts(message, "The value ", after)) {
      const std::size_t for_name = after.rfind(" is not an allowed value for ");
      if (for_name != std::string_view::npos) {
        return {shown(after.substr(for_name + 29)),
                quoted(after.substr(0, for_name)) + " is not a value it takes"};
      }
    }
    if (colon != std::string_view::npos) return {shown(name), "takes no value"};
  } else if (kind == "ValidationError") {
    // The tools' own checks say their reason in plain words after the name.
    if (colon != std::string_view::npos) return {shown(name), shown(rest)};
  } else if (kind == "RequiresError") {
    std::string_view first;
    const std::size_t at = message.find(" requires ");
    if (at != std::string_view::npos) {
      first = message.substr(0, at);
      return {shown(first), "needs " + shown(message.substr(at + 10))};
    }
  } else if (kind == "ExcludesError") {
    const std::size_t at = message.find(" excludes ");
    if (at != std::string_view::npos) {
      return {shown(message.substr(0, at)),
              "cannot be given with " + shown(message.substr(at + 10))};
    }
  }
  // A parser error of a kind the tools do not meet: its own words, shown escaped.
  return {colon != std::string_view::npos ? shown(name) : std::string(command),
          shown(colon != std::string_view::npos ? rest : message)};
}

std::string version_line(std::string_view program) {
  return std::string(program) + " " NOISE_VERSION;
}

std::filesystem::path demo_folder() {
  // NOISE_DEMO_FROM_BIN: the demo folder as installed, from the folder of the tools (absolute
  // where the data folder is); the manual page names it under the prefix it is installed in.
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path installed =
      ec ? std::filesystem::path(NOISE_DEMO_FROM_BIN)
         : (exe.parent_path() / NOISE_DEMO_FROM_BIN).lexically_normal();
  if (std::filesystem::is_directory(installed, ec)) return installed;
  const std::filesystem::path build = NOISE_BUILD_DEMO_FOLDER;
  return std::filesystem::is_directory(build, ec) ? build : installed;
}

}  // namespace noisetools
