// Catalogue paths ("C:\DOCS\") turned into slash paths.
#include "support/found_paths.h"

#include <algorithm>

namespace fennick::testing {

std::string slash_path(const catalogue::FoundFile& record) {
  const std::string folder = record.path.str();
  std::string p = (folder.size() > 2 ? folder.substr(2) : "\\") + record.name.str();
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

}  // namespace fennick::testing
