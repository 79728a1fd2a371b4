// fennick-cli's argument parsing: a table of long options (and one-letter forms such as -h)
// read with getopt_long into the options and operands in the order given, or the first usage
// error met. Every command and the words before the command word go through it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fennick::cli {

// One option a command takes: "--NAME", "--NAME VALUE" or "--NAME=VALUE".
struct OptionDefinition {
  std::string_view name;  // the long name, without "--"
  int id = 0;             // what the command calls it (its own enum)
  bool takes_value = false;
  // The usage error when the value is missing; empty: "--NAME needs a value".
  std::string_view missing_value = {};
  char short_name = 0;  // a one-letter form ("-h"), or 0
};

// An option met (with its value, if it takes one) or an operand (a volume, a command word).
struct ParsedArgument {
  static constexpr int operand = -1;
  int id = operand;  // the option's OptionDefinition::id, or operand
  std::string value;
};

enum class OperandOrder {
  // Options, then the first operand (the command word) ends them: it and what follows are
  // left in `rest` for the command to parse.
  command_ends_options,
  // Operands may stand between options and are returned in place.
  interleaved,
};

enum class ArgumentError { none, unknown_option, unexpected_value, missing_value };

struct ParsedArguments {
  // What was met, in the order given, up to the first error.
  std::vector<ParsedArgument> items;
  // command_ends_options: the command word and everything after it.
  std::vector<std::string> rest;
  ArgumentError error = ArgumentError::none;
  std::string error_argument;  // the argument as given that caused the error
  std::string error_text;      // the usage error in the program's words
};

// Parses args (without the program name). "--" ends the options: every argument after it is
// an operand, also one that starts with "-". A long option must be named in full (no
// abbreviation); a one-letter option stands alone ("-h", not "-hx"). An option that takes no
// value refuses "--NAME=VALUE". The value of "--NAME VALUE" is the next argument, whatever it
// holds. A lone "-" is an operand.
ParsedArguments parse_arguments(const std::vector<std::string>& args,
                                std::span<const OptionDefinition> options, OperandOrder order);

}  // namespace fennick::cli
