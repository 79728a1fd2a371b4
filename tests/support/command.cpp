// Shell command lines run through popen, stderr through a temporary file.
#include "support/command.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fennick::testing {

// Wraps the text in single quotes. A quote inside cannot be escaped within single quotes, so each
// one closes the quoting, adds an escaped quote and reopens it: it's -> 'it'\''s'.
std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

CommandResult run_command(const std::string& command_line) {
  CommandResult result;
  // mkstemp creates the file and fills in the XXXXXX of err_name; when it fails, the result keeps
  // exit code -1 and empty output.
  char err_name[] = "/tmp/fennick-test-stderr-XXXXXX";
  const int err_fd = ::mkstemp(err_name);
  if (err_fd < 0) return result;
  ::close(err_fd);
  // The parentheses make the stderr redirection cover the whole command line, pipelines and lists
  // included.
  const std::string full = "(" + command_line + ") 2>" + shell_quote(err_name);
  std::FILE* pipe = ::popen(full.c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    result.out.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  // A command ended by a signal has no exit status and reports -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(err_name);
  std::stringstream ss;
  ss << err.rdbuf();
  result.err = ss.str();
  ::unlink(err_name);
  return result;
}

// command -v succeeds only when the name resolves; its output is thrown away, so only the exit
// code decides.
bool have_program(const std::string& name) {
  return run_command("command -v " + shell_quote(name) + " >/dev/null").exit_code == 0;
}

}  // namespace fennick::testing
