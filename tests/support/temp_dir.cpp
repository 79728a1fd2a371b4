// Temporary folders under /tmp made with mkdtemp.
#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fennick::testing {

TempDir::TempDir() {
  char name[] = "/tmp/fennick-test-XXXXXX";
  const char* made = ::mkdtemp(name);
  path_ = made ? made : "";
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace fennick::testing
