// Name comparisons that allow for what FAT does to deleted short names.
#include "support/shown_names.h"

#include <cctype>

namespace fennick::testing {

std::string lower_ascii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool same_component(const std::string& shown, const std::string& written) {
  if (lower_ascii(shown) == lower_ascii(written)) return true;
  if (shown.empty() || shown[0] != '_' || written.empty()) return false;
  std::size_t first = 1;
  while (first < written.size() && (static_cast<unsigned char>(written[first]) & 0xC0) == 0x80)
    ++first;
  return lower_ascii(shown.substr(1)) == lower_ascii(written.substr(first));
}

}  // namespace fennick::testing
