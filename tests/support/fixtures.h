// Where the tests find what the build made: the fixture images (tests/fixtures makers) and
// fennick-cli, and fennick-cli run on a command line.
#pragma once

#include <string>

#include "support/command.h"

namespace fennick::testing {

// Path of a fixture image in the build folder ("fat16.img"), or empty when absent.
std::string fixture_image(const std::string& name);
// Path of fennick-cli.
std::string cli_path();
// Path of fennick-cli quoted for the shell, to begin a command line with.
std::string quoted_cli_path();
// Runs fennick-cli with the arguments (already quoted for the shell).
CommandResult run_cli(const std::string& arguments);

}  // namespace fennick::testing
