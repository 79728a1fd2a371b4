// Stepping through UTF-8 text from a volume, and the characters that must never reach a reader
// raw: controls that steer a terminal or break a line or a table, and the bidirectional
// controls that reorder what is shown. Names come from the volumes, which are untrusted.
#pragma once

#include <cstddef>
#include <string>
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

// Appends the code point as UTF-8 (code points above U+10FFFF are not given).
void append_utf8(std::string& out, char32_t c);

// Length of the longest prefix of text that has at most limit bytes and does not end inside
// a UTF-8 sequence.
inline std::size_t utf8_cut_length(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t n = limit;
  // Step back over continuation bytes to the start of the character that crosses the limit.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

// Length in bytes of the longest prefix of text that holds at most limit UTF-16 units and does
// not end inside a UTF-8 sequence. A four-byte sequence (outside the BMP) counts two units; any
// other sequence, and a stray byte, one.
inline std::size_t utf16_cut_length(std::string_view text, std::size_t limit) {
  std::size_t units = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t bytes = 1;
    if (lead >= 0xF0 && lead < 0xF8) {
      bytes = 4;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      bytes = 3;
    } else if (lead >= 0xC0 && lead < 0xE0) {
      bytes = 2;
    }
    // A sequence cut short by the text's end or a byte that is no continuation counts alone.
    std::size_t have = 1;
    while (have < bytes && at + have < text.size() &&
           (static_cast<unsigned char>(text[at + have]) & 0xC0) == 0x80) {
      ++have;
    }
    if (have < bytes) bytes = have;
    const std::size_t count = bytes == 4 ? 2 : 1;
    if (units + count > limit) break;
    units += count;
    at += bytes;
  }
  return at;
}

}  // namespace fennick::text
