// Running shell command lines from tests: their exit code and what they wrote.
#pragma once

#include <string>

namespace fennick::testing {

struct CommandResult {
  int exit_code = -1;
  std::string out;  // stdout
  std::string err;  // stderr
};

// Runs a shell command line; stdout and stderr captured separately.
CommandResult run_command(const std::string& command_line);
// Quotes a text for the shell.
std::string shell_quote(const std::string& text);
// Whether a program is on PATH.
bool have_program(const std::string& name);

}  // namespace fennick::testing
