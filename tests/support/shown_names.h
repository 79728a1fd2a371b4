// Names as a scan shows them against names as they were written: FAT keeps 8.3 names upper
// case, and a deleted short name loses its first character to the deletion mark, which the
// scan shows as "_".
#pragma once

#include <string>

namespace fennick::testing {

// The text with ASCII letters in lower case (other bytes kept).
std::string lower_ascii(std::string text);
// Whether a path component the scan shows ("_ACHE.DAT") stands for the one written
// ("Cache.dat"): equal without ASCII case, or "_" in place of the written first character
// (a whole UTF-8 character) and the rest equal without ASCII case.
bool same_component(const std::string& shown, const std::string& written);

}  // namespace fennick::testing
