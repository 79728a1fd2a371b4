// Fixture images and fennick-cli, at the paths the build gives the test programs.
#include "support/fixtures.h"

#include <filesystem>

namespace fennick::testing {

std::string fixture_image(const std::string& name) {
  const std::filesystem::path p = std::filesystem::path(FENNICK_FIXTURE_DIR) / name;
  return std::filesystem::exists(p) ? p.string() : std::string();
}

std::string cli_path() { return FENNICK_CLI_PATH; }

std::string quoted_cli_path() { return shell_quote(cli_path()); }

CommandResult run_cli(const std::string& arguments) {
  return run_command(quoted_cli_path() + " " + arguments);
}

}  // namespace fennick::testing
