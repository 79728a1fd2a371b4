// The desktop program's command line, run as a process on the offscreen platform: --help and
// --version, the usage errors with their texts and exit status, "--OPTION=VALUE", and "--"
// before an image whose name starts with "-".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace fennick::testing {
namespace {

namespace fs = std::filesystem;

TEST(WindowArgumentsTest, OptionsUsageErrorsAndImagesAfterTheEndOfOptions) {
  const std::string fat12 = fixture_image("fat12.img");
  ASSERT_FALSE(fat12.empty());
  TempDir dir;
  fs::copy_file(fat12, dir.path() + "/-card.img");
  // A program that goes on into its event loop where it should have stopped is ended.
  const auto run = [&dir](const std::string& args) {
    return run_command("cd " + shell_quote(dir.path()) + " && timeout 60 " +
                       shell_quote(FENNICK_APP_PATH) + " " + args);
  };
  struct Case {
    std::string args;
    int exit_code;
    std::string out_begins;  // what stdout begins with
    std::string err_begins;  // what stderr begins with
  };
  const std::string usage = "Usage: fennick [--no-devices] [--screenshot FILE [--preview NAME]]";
  const std::vector<Case> cases = {
      {"--help", 0, usage, ""},
      {"--no-devices -h", 0, usage, ""},
      {"--version", 0, std::string("fennick ") + FENNICK_TEST_VERSION + "\n", ""},
      {"--bogus", 2, "", "fennick: unknown option --bogus\n\n" + usage},
      {"--bogus=1 ./-card.img", 2, "", "fennick: unknown option --bogus=1\n\n" + usage},
      {"--no-devices=1", 2, "", "fennick: unknown option --no-devices=1\n\n" + usage},
      {"-card.img", 2, "", "fennick: unknown option -card.img\n\n" + usage},
      {"--no-devices --screenshot", 2, "", "fennick: --screenshot needs a file name\n"},
      {"--screenshot shot.png --preview", 2, "", "fennick: --preview needs a file name\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CommandResult r = run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_TRUE(r.out.starts_with(c.out_begins)) << r.out;
    EXPECT_TRUE(r.err.starts_with(c.err_begins)) << r.err;
    if (c.out_begins.empty()) {
      EXPECT_EQ(r.out, "");
    }
  }
  EXPECT_FALSE(fs::exists(dir.path() + "/shot.png"));

  // The image is scanned: the file of that name is found in it, previewed and pictured.
  for (const char* args :
       {"--no-devices --screenshot=first.png --preview='Session log.txt' -- -card.img",
        "--screenshot second.png ./-card.img --preview 'Session log.txt' --no-devices"}) {
    SCOPED_TRACE(args);
    const CommandResult r = run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("no found file is named"), std::string::npos) << r.err;
  }
  EXPECT_GT(fs::file_size(dir.path() + "/first.png"), 0u);
  EXPECT_GT(fs::file_size(dir.path() + "/second.png"), 0u);
}

}  // namespace
}  // namespace fennick::testing
