// The desktop program's settings file, read by the command line for the one value it shares:
// the language. The file is the per-user INI file the desktop program's settings store keeps
// ($XDG_CONFIG_HOME/BrantleSoftware/Fennick.conf, ~/.config when XDG_CONFIG_HOME is unset).
//
// Run as root (sudo -E keeps the person's HOME and XDG_CONFIG_HOME), the command line reads
// only root's own file, in root's home from the password database, as the desktop program does:
// the person's file could be a link to /dev/zero or to a file of root's.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace fennick::cli {

// Where the settings are read from, for a process of that effective uid with those values of
// XDG_CONFIG_HOME and HOME (either may be null) and root's home folder.
std::string settings_file_path_for(uid_t euid, const char* xdg_config_home, const char* home,
                                   const std::string& root_home);
// The same for this process.
std::string settings_file_path();

// The stored "language" value when it names one of the 27 languages; nothing when the file
// or the value is missing, or the value is not a language's base. The file is read only when
// it is a regular file (not a link, not a FIFO or device), owned by `owner` when one is given,
// and only its first 64 KiB.
std::optional<int> stored_language(const std::string& settings_path,
                                   std::optional<uid_t> owner = std::nullopt);

}  // namespace fennick::cli
