// UTF-8 steps and the characters shown escaped.
#include "text/utf8_units.h"

namespace fennick::text {

// The lead byte chooses the length and gives the payload bits, then each continuation byte shifts
// in six more bits. For example, E2 82 AC gives 2, then 0x82, then 0x20AC, three bytes long.
Utf8Unit next_utf8_unit(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const Utf8Unit invalid{lead, 1, false};
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t code_point = 0;
  // Bytes 0xC0 and 0xC1 could only start overlong two-byte forms, 0x80..0xBF are continuation
  // bytes, and 0xF5 upward would pass U+10FFFF, so all of these fall to invalid.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07u;
  } else {
    return invalid;
  }
  // Because at < text.size(), this subtraction cannot wrap.
  if (text.size() - at < length) return invalid;
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[at + k]);
    if ((b & 0xC0) != 0x80) return invalid;
    code_point = (code_point << 6) | (b & 0x3Fu);
  }
  // An overlong form decodes below the smallest value its length allows; surrogates are refused.
  if (length == 3 && (code_point < 0x800 || (code_point >= 0xD800 && code_point <= 0xDFFF))) {
    return invalid;
  }
  if (length == 4 && (code_point < 0x10000 || code_point > 0x10FFFF)) return invalid;
  return {code_point, length, true};
}

bool is_bidi_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Tab and newline are C0 controls, so they are escaped as well.
bool needs_visible_escape(char32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || is_bidi_control(c);
}

// Example: U+00E9 becomes C3 A9, with its top bits (3) in the lead byte and its low six bits
// (0x29) in the continuation byte.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace fennick::text
