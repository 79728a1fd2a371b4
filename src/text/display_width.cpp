// Column widths from the Unicode character database (libutf8proc), the same in every locale.
#include "text/display_width.h"

#include <utf8proc.h>

#include "text/utf8_units.h"

namespace fennick::text {

std::size_t display_width(std::string_view utf8) {
  std::size_t columns = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    const Utf8Unit unit = next_utf8_unit(utf8, at);
    at += unit.length;
    if (!unit.valid) {
      ++columns;
      continue;
    }
    const int width = utf8proc_charwidth(static_cast<utf8proc_int32_t>(unit.code_point));
    if (width > 0) columns += static_cast<std::size_t>(width);
  }
  return columns;
}

}  // namespace fennick::text
