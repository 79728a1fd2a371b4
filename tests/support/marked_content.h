// Content that names its file on every line, so that pieces of it left on a volume can be
// found again.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace fennick::testing {

// Bytes that say which file they belong to on every 32-byte line, so that any piece of them
// left on the volume can be found again.
inline std::vector<std::uint8_t> marked_content(const std::string& marker, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::string line;
  for (std::size_t i = 0; i < size; ++i) {
    if (i % 32 == 0) {
      line = marker + "@" + std::to_string(i / 32) + "........................................";
      line.resize(31);
      line += '\n';
    }
    bytes[i] = static_cast<std::uint8_t>(line[i % 32]);
  }
  return bytes;
}

inline bool contains(const std::vector<std::uint8_t>& haystack, const std::string& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

}  // namespace fennick::testing
