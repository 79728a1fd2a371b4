// How many terminal columns a text takes: wide characters (CJK, most emoji) take two,
// combining marks and other zero-width characters none, so that a table of names from a
// volume lines up whatever script the names are in.
#pragma once

#include <cstddef>
#include <string_view>

namespace fennick::text {

// The columns of UTF-8 text. A byte that is not valid UTF-8 counts as one column (the
// front ends show it as an escape or a replacement character); a control character as none.
std::size_t display_width(std::string_view utf8);

}  // namespace fennick::text
