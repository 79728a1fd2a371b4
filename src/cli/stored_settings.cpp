// Reading the stored language from the settings file.
#include "cli/stored_settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "messages/message_catalogue.h"

namespace fennick::cli {

namespace {

std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

}  // namespace

std::string settings_file_path_for(uid_t euid, const char* xdg_config_home, const char* home,
                                   const std::string& root_home) {
  std::string base;
  if (euid == 0) {
    base = root_home + "/.config";
  } else if (xdg_config_home != nullptr && *xdg_config_home != '\0') {
    base = xdg_config_home;
  } else {
    base = std::string(home != nullptr ? home : "") + "/.config";
  }
  return base + "/BrantleSoftware/Fennick.conf";
}

std::string settings_file_path() {
  // Root's home comes from the password database, never from HOME.
  const passwd* root = ::getpwuid(0);
  std::string root_home = root != nullptr && root->pw_dir != nullptr ? root->pw_dir : "";
  if (!root_home.starts_with('/')) root_home = "/root";
  return settings_file_path_for(::geteuid(), std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"),
                                root_home);
}

std::optional<int> stored_language(const std::string& settings_path, std::optional<uid_t> owner) {
  // Not through a link, not blocking on a FIFO, a regular file only, and never more than its
  // first bytes: a settings file holds a few lines.
  constexpr std::size_t most_bytes = 64 * 1024;
  const int fd =
      ::open(settings_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (!owner || st.st_uid == *owner)) {
    text.resize(most_bytes);
    std::size_t got = 0;
    while (got < most_bytes) {
      const ssize_t n = ::read(fd, text.data() + got, most_bytes - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    text.resize(got);
  }
  ::close(fd);
  std::istringstream in(text);
  std::string line;
  std::string section;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    const auto eq = line.find('=');
    if (section != "General" || eq == std::string::npos || trim(line.substr(0, eq)) != "language") {
      continue;
    }
    // A value that is no language's base reads as the default, so a damaged file can never
    // make the lookup read another language's texts shifted.
    const messages::Language* language = messages::find_language(trim(line.substr(eq + 1)));
    if (language == nullptr) return std::nullopt;
    return language->base;
  }
  return std::nullopt;
}

}  // namespace fennick::cli
