// Visible escapes for text written by the command line.
#include "cli/terminal_text.h"

#include <cstdio>

#include "text/utf8_units.h"

namespace fennick::cli {

namespace {

using text::next_utf8_unit;
using Unit = text::Utf8Unit;

Unit next_unit(std::string_view text, std::size_t at) { return next_utf8_unit(text, at); }
bool is_escaped(char32_t c) { return text::needs_visible_escape(c); }

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether what is written from text[at] on begins with "\", "xHH" or "u{": a backslash just
// before it would be read as the start of an escape.
bool starts_escape_like(std::string_view text, std::size_t at, std::string_view also_escaped) {
  // Past the end nothing follows, so a backslash that ends the text is written as it is.
  if (at >= text.size()) return false;
  const char c = text[at];
  // A following backslash, or a character written as \xHH because `also_escaped` names it, would
  // open an escape in the output.
  if (c == '\\' || also_escaped.find(c) != std::string_view::npos) return true;
  if (c == 'x') {
    return text.size() - at >= 3 && is_hex_digit(text[at + 1]) && is_hex_digit(text[at + 2]);
  }
  if (c == 'u') return text.size() - at >= 2 && text[at + 1] == '{';
  // A following invalid byte or escaped code point is itself written as an escape, so the
  // backslash before it must be doubled too.
  const Unit next = next_unit(text, at);
  return !next.valid || is_escaped(next.code_point);
}

// A failed format (negative n) appends nothing.
void append_hex(std::string& out, const char* format, unsigned value) {
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, format, value);
  if (n > 0) out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace

void append_terminal_text(std::string& out, std::string_view text, std::string_view also_escaped) {
  std::size_t at = 0;
  while (at < text.size()) {
    const Unit u = next_unit(text, at);
    // Only single-byte ASCII code points are checked against `also_escaped`; the bytes of a longer
    // character never match it.
    const bool also = u.valid && u.code_point < 0x80 &&
                      also_escaped.find(static_cast<char>(u.code_point)) != std::string_view::npos;
    // Invalid bytes and escaped ASCII take the byte form; escaped code points from U+0080 up take
    // the code-point form below.
    if (!u.valid || also || (is_escaped(u.code_point) && u.code_point < 0x80)) {
      append_hex(out, "\\x%02X", static_cast<unsigned>(u.code_point));
    } else if (is_escaped(u.code_point)) {
      append_hex(out, "\\u{%04X}", static_cast<unsigned>(u.code_point));
    } else if (u.code_point == '\\') {
      // Example: "C:\DOCS\" keeps both backslashes single, while "\x41" becomes "\\x41", so
      // reading it back never yields "A".
      out += starts_escape_like(text, at + 1, also_escaped) ? "\\\\" : "\\";
    } else {
      out.append(text.substr(at, u.length));
    }
    at += u.length;
  }
}

std::string terminal_text(std::string_view text, std::string_view also_escaped) {
  std::string out;
  // Escapes make the output longer, so this is only a first guess.
  out.reserve(text.size());
  append_terminal_text(out, text, also_escaped);
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t at = 0;
  while (at < text.size()) {
    const Unit u = next_unit(text, at);
    if (!u.valid) {
      out += "\\ufffd";
    } else if (u.code_point == '"' || u.code_point == '\\') {
      out += '\\';
      out += static_cast<char>(u.code_point);
    } else if (is_escaped(u.code_point)) {
      append_hex(out, "\\u%04x", static_cast<unsigned>(u.code_point));
    } else {
      out.append(text.substr(at, u.length));
    }
    at += u.length;
  }
  out += '"';
}

}  // namespace fennick::cli
