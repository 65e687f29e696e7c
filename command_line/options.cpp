#include "command_line/options.h"

#include <algorithm>

#include "command_line/argument_path.h"

namespace command_line {

namespace {

const OptionSpec* FindShort(std::span<const OptionSpec> table, char name) {
  const auto it = std::find_if(table.begin(), table.end(), [name](const OptionSpec& option) {
    return option.shortName != 0 && option.shortName == name;
  });
  return it == table.end() ? nullptr : &*it;
}

const OptionSpec* FindLong(std::span<const OptionSpec> table, std::string_view name) {
  const auto it = std::find_if(table.begin(), table.end(), [name](const OptionSpec& option) {
    return !option.longName.empty() && option.longName == name;
  });
  return it == table.end() ? nullptr : &*it;
}

void Fail(CommandLine& line, OptionError error, std::string_view name, bool isLong) {
  line.error = error;
  line.errorOption = std::string(name);
  line.errorIsLong = isLong;
}

// "--name", "--name=value" or "--name value" at argv[index]; the index of
// the last argument it used.
int ParseLong(int argc, const char* const* argv, int index, std::span<const OptionSpec> table, CommandLine& line) {
  const std::string_view argument = argv[index];
  const std::size_t equals = argument.find('=');
  const std::string_view name = argument.substr(2, equals == std::string_view::npos ? equals : equals - 2);
  const OptionSpec* option = FindLong(table, name);
  if (option == nullptr) {
    Fail(line, OptionError::kUnknown, name, true);
    return index;
  }
  GivenOption given{option->id, index, 0, {}};
  if (equals != std::string_view::npos) {
    if (!option->takesValue) {
      Fail(line, OptionError::kValueNotTaken, name, true);
      return index;
    }
    given.offset = equals + 1;
    given.value = argument.substr(given.offset);
  } else if (option->takesValue) {
    if (index + 1 >= argc || argv[index + 1] == nullptr) {
      Fail(line, OptionError::kMissingValue, name, true);
      return index;
    }
    given.argument = ++index;
    given.value = argv[index];
  }
  line.options.push_back(given);
  return index;
}

// A bundle of short options at argv[index]: flags, and at most one option
// with a value, which takes the rest of the bundle or else the next
// argument.
int ParseShort(int argc, const char* const* argv, int index, std::span<const OptionSpec> table, CommandLine& line) {
  const std::string_view argument = argv[index];
  for (std::size_t at = 1; at < argument.size(); ++at) {
    const OptionSpec* option = FindShort(table, argument[at]);
    if (option == nullptr) {
      Fail(line, OptionError::kUnknown, argument.substr(at, 1), false);
      return index;
    }
    GivenOption given{option->id, index, 0, {}};
    if (!option->takesValue) {
      line.options.push_back(given);
      continue;
    }
    if (at + 1 < argument.size()) {
      given.offset = at + 1;
      given.value = argument.substr(given.offset);
    } else if (index + 1 < argc && argv[index + 1] != nullptr) {
      given.argument = ++index;
      given.value = argv[index];
    } else {
      Fail(line, OptionError::kMissingValue, argument.substr(at, 1), false);
      return index;
    }
    line.options.push_back(given);
    return index;
  }
  return index;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv, std::span<const OptionSpec> table) {
  CommandLine line;
  bool optionsEnded = false;
  for (int index = 1; index < argc && argv != nullptr && argv[index] != nullptr; ++index) {
    const std::string_view argument = argv[index];
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      line.operands.push_back(index);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument[1] == '-') {
      index = ParseLong(argc, argv, index, table, line);
    } else {
      index = ParseShort(argc, argv, index, table, line);
    }
    if (line.error != OptionError::kNone) break;
  }
  return line;
}

std::string DescribeError(const CommandLine& line) {
  const std::string& option = line.errorOption;
  const bool isLong = line.errorIsLong;
  switch (line.error) {
    case OptionError::kNone: return {};
    case OptionError::kUnknown:
      return isLong ? "unrecognized option '--" + option + "'" : "invalid option -- '" + option + "'";
    case OptionError::kMissingValue:
      return isLong ? "option '--" + option + "' requires an argument"
                    : "option requires an argument -- '" + option + "'";
    case OptionError::kValueNotTaken: return "option '--" + option + "' doesn't allow an argument";
  }
  return {};
}

std::filesystem::path ValuePath(int argc, const char* const* argv, const GivenOption& option) {
  const std::filesystem::path whole = ArgumentPath(argc, argv, option.argument);
  const std::filesystem::path::string_type& native = whole.native();
  if (option.offset >= native.size()) return {};
  return std::filesystem::path(native.substr(option.offset));
}

std::optional<std::int32_t> ParseIndex(std::string_view text, std::int32_t max) {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    value = value * 10 + (digit - '0');
    // Bounded at once, so that any length of digits stays in range.
    if (value > max) return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace command_line
