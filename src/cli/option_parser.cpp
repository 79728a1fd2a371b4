// getopt_long behind fennick-cli's option tables: the parse starts afresh each time (optind 0),
// keeps the order of the arguments (operands are returned in place, or the first one ends the
// options), prints nothing itself and gives each error back as a value.
#include "cli/option_parser.h"

#include <getopt.h>

#include <algorithm>
#include <cstddef>

namespace fennick::cli {

namespace {

// getopt_long's value for the long option at table index i: above every one-letter option.
constexpr int first_long_value = 256;

bool written_as_long(const std::string& written, std::string_view name) {
  if (written.size() < name.size() + 2 || !written.starts_with("--")) return false;
  const std::string_view rest = std::string_view(written).substr(2);
  return rest.starts_with(name) && (rest.size() == name.size() || rest[name.size()] == '=');
}

}  // namespace

ParsedArguments parse_arguments(const std::vector<std::string>& args,
                                std::span<const OptionDefinition> options, OperandOrder order) {
  // getopt_long reads writable C strings, the program name first and a null after the last.
  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.emplace_back("fennick-cli");
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (std::string& text : storage) argv.push_back(text.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  // "+": stop at the first operand; "-": return operands in place. ":": no messages from
  // getopt itself, and ':' for a missing value.
  std::string letters = order == OperandOrder::command_ends_options ? "+:" : "-:";
  std::vector<std::string> names;
  names.reserve(options.size());
  std::vector<option> table;
  table.reserve(options.size() + 1);
  for (std::size_t i = 0; i < options.size(); ++i) {
    const OptionDefinition& definition = options[i];
    names.emplace_back(definition.name);
    table.push_back(option{names.back().c_str(),
                           definition.takes_value ? required_argument : no_argument, nullptr,
                           first_long_value + static_cast<int>(i)});
    if (definition.short_name != 0) {
      letters += definition.short_name;
      if (definition.takes_value) letters += ':';
    }
  }
  table.push_back(option{nullptr, 0, nullptr, 0});

  const auto definition_of = [&options](int value) -> const OptionDefinition* {
    if (value >= first_long_value) {
      const auto i = static_cast<std::size_t>(value - first_long_value);
      return i < options.size() ? &options[i] : nullptr;
    }
    const auto it = std::find_if(
        options.begin(), options.end(),
        [value](const OptionDefinition& s) { return s.short_name != 0 && s.short_name == value; });
    return it == options.end() ? nullptr : &*it;
  };
  // Whether the argument names the option exactly: getopt_long also takes a long name's
  // unambiguous beginning and a one-letter option inside a group ("-hx"); neither is an
  // option of this program.
  const auto named_exactly = [](const std::string& written, const OptionDefinition& definition,
                                int value) {
    if (value >= first_long_value) return written_as_long(written, definition.name);
    return written.size() == 2 && written[0] == '-' && written[1] == definition.short_name;
  };

  ParsedArguments result;
  const auto fail = [&result](ArgumentError error, const std::string& written, std::string text) {
    result.error = error;
    result.error_argument = written;
    result.error_text = std::move(text);
  };
  ::optind = 0;  // a new parse: getopt's own state starts over
  while (true) {
    // Arguments are taken in order and a group of letters is never read past its first, so
    // the argument at optind before the call is the one the call reads.
    const int at = std::max(::optind, 1);
    const int got = ::getopt_long(argc, argv.data(), letters.c_str(), table.data(), nullptr);
    if (got == -1) break;
    const std::string written = at < argc ? storage[static_cast<std::size_t>(at)] : std::string();
    if (got == 1) {
      result.items.push_back({ParsedArgument::operand, ::optarg});
      continue;
    }
    const int value = got == '?' || got == ':' ? ::optopt : got;
    const OptionDefinition* definition = value == 0 ? nullptr : definition_of(value);
    if (definition == nullptr || !named_exactly(written, *definition, value)) {
      fail(ArgumentError::unknown_option, written, "unknown option: " + written);
      break;
    }
    if (got == '?') {
      // A known option that takes no value, given one ("--deep=1").
      fail(ArgumentError::unexpected_value, written, "unknown option: " + written);
      break;
    }
    if (got == ':') {
      fail(ArgumentError::missing_value, written,
           definition->missing_value.empty()
               ? "--" + std::string(definition->name) + " needs a value"
               : std::string(definition->missing_value));
      break;
    }
    result.items.push_back(
        {definition->id, definition->takes_value ? std::string(::optarg) : std::string()});
  }
  if (result.error == ArgumentError::none) {
    // What follows "--", or the command word and its arguments.
    for (int i = std::max(::optind, 1); i < argc; ++i) {
      std::string& text = storage[static_cast<std::size_t>(i)];
      if (order == OperandOrder::command_ends_options) {
        result.rest.push_back(std::move(text));
      } else {
        result.items.push_back({ParsedArgument::operand, std::move(text)});
      }
    }
  }
  return result;
}

}  // namespace fennick::cli
