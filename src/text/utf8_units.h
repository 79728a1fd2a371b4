// Stepping through UTF-8 text from a volume, and the characters that must never reach a reader
// raw: controls that steer a terminal or break a line or a table, and the bidirectional
// controls that reorder what is shown. Names come from the volumes, which are untrusted.
#pragma once

#include <cstddef>
#include <string_view>

namespace fennick::text {

// One step through UTF-8 text: a code point and its length, or one byte that is not valid.
struct Utf8Unit {
  char32_t code_point = 0;  // the byte itself when !valid
  std::size_t length = 1;
  bool valid = true;
};

// The unit at text[at] (at < text.size()). Overlong forms, surrogates, code points above
// U+10FFFF and sequences cut short are invalid: their first byte is the unit, the next step
// starts at the byte after it.
Utf8Unit next_utf8_unit(std::string_view text, std::size_t at);

// U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069.
bool is_bidi_control(char32_t c);

// C0 controls, DEL, C1 controls and the bidirectional controls: written as visible escapes.
bool needs_visible_escape(char32_t c);

}  // namespace fennick::text
