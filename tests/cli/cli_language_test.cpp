// The command line's log lines follow --lang, else the language stored by the desktop program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cli/stored_settings.h"
#include "support/command.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace fennick::testing {
namespace {

TEST(CliLanguageTest, LogLinesFollowTheOptionThenTheStoredSetting) {
  const std::string fat12 = fixture_image("fat12.img");
  ASSERT_FALSE(fat12.empty());
  struct Case {
    const char* settings;  // nullptr: no settings file
    const char* option;
    const char* first_line;
  };
  const std::vector<Case> cases = {
      {nullptr, "", " Scan C:\\ ..."},
      {"[General]\nlanguage=30000\n", "", " Scanne C:\\ ..."},
      {"[General]\nlanguage=30000\n", "--lang English ", " Scan C:\\ ..."},
      {nullptr, "--lang Deutsch ", " Scanne C:\\ ..."},
      {nullptr, "--lang=30000 ", " Scanne C:\\ ..."},
      // Values that are no language's base read as the default.
      {"[General]\nlanguage=10001\n", "", " Scan C:\\ ..."},
      {"[General]\nlanguage=German\n", "", " Scanne C:\\ ..."},
      {"[General]\nlanguage=abc\n", "", " Scan C:\\ ..."},
      {"[Other]\nlanguage=30000\n", "", " Scan C:\\ ..."},
  };
  // Root reads only root's own settings: run as root, the program is started as an ordinary
  // user here, whose XDG_CONFIG_HOME it follows.
  const std::string as_user =
      ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  for (const Case& c : cases) {
    TempDir config;
    ::chmod(config.path().c_str(), 0755);
    if (c.settings != nullptr) {
      std::filesystem::create_directories(config.path() + "/BrantleSoftware");
      std::ofstream(config.path() + "/BrantleSoftware/Fennick.conf") << c.settings;
    }
    const CommandResult r =
        run_command("XDG_CONFIG_HOME=" + shell_quote(config.path()) + " " + as_user +
                    quoted_cli_path() + " " + c.option + "scan --format tsv " + shell_quote(fat12));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line)
        << (c.settings ? c.settings : "(no file)") << " " << c.option;
  }
}

// Where the settings are read: root's own file in root's home whatever HOME and
// XDG_CONFIG_HOME say (sudo -E keeps the person's); anyone else's per XDG_CONFIG_HOME, else HOME.
TEST(StoredSettingsTest, RootReadsOnlyItsOwnFileAndOthersFollowTheirEnvironment) {
  struct Case {
    uid_t euid;
    const char* xdg;
    const char* home;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {0, "/home/ann/.config", "/home/ann", "/root/.config/BrantleSoftware/Fennick.conf"},
      {0, nullptr, "/home/ann", "/root/.config/BrantleSoftware/Fennick.conf"},
      {1000, "/home/ann/cfg", "/home/ann", "/home/ann/cfg/BrantleSoftware/Fennick.conf"},
      {1000, "", "/home/ann", "/home/ann/.config/BrantleSoftware/Fennick.conf"},
      {1000, nullptr, "/home/ann", "/home/ann/.config/BrantleSoftware/Fennick.conf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::settings_file_path_for(c.euid, c.xdg, c.home, "/root"), c.expected)
        << c.euid << " " << (c.xdg ? c.xdg : "(unset)");
  }
}

// The file is read only when it is a regular file (of the owner asked for), never through a
// link, a FIFO or a device, and only its first 64 KiB: a link to /dev/zero or a FIFO in its
// place ends the read at once instead of holding the program forever.
TEST(StoredSettingsTest, OnlyARegularFileIsReadAndOnlyItsStart) {
  TempDir dir;
  const std::string german = dir.path() + "/german.conf";
  std::ofstream(german) << "[General]\nlanguage=30000\n";
  const std::string far = dir.path() + "/far.conf";
  std::ofstream(far) << "[General]\n" << std::string(70 * 1024, ';') << "\nlanguage=30000\n";
  std::filesystem::create_symlink(german, dir.path() + "/link.conf");
  std::filesystem::create_symlink("/dev/zero", dir.path() + "/zero.conf");
  ASSERT_EQ(::mkfifo((dir.path() + "/fifo.conf").c_str(), 0600), 0);
  EXPECT_EQ(cli::stored_language(german), 30000);
  EXPECT_EQ(cli::stored_language(german, ::geteuid()), 30000);
  EXPECT_EQ(cli::stored_language(german, ::geteuid() + 1), std::nullopt) << "another's file";
  for (const std::string name : {"link.conf", "zero.conf", "fifo.conf", "far.conf"}) {
    EXPECT_EQ(cli::stored_language(dir.path() + "/" + name), std::nullopt) << name;
  }
}

}  // namespace
}  // namespace fennick::testing
