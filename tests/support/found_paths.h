// A found file's place written the way truth files and fls write it.
#pragma once

#include <string>

#include "catalogue/catalogue.h"

namespace fennick::testing {

// The record's folder and name with "/" between components and no drive:
// "C:\DOCS\OLD\" and "a.txt" -> "/DOCS/OLD/a.txt".
std::string slash_path(const catalogue::FoundFile& record);

}  // namespace fennick::testing
