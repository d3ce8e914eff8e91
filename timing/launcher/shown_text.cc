// See shown_text.h.
#include "shown_text.h"

#include <cstdint>

namespace {

// The length of the well-formed UTF-8 sequence at `at` (1 for ASCII), and
// its code point in `code`; 0 where the bytes there are not UTF-8.
size_t utf8_sequence(const std::string& text, size_t at, uint32_t& code) {
  // The cast matters where char is signed: 0xC3 would otherwise be negative and miss each range
  // below.
  auto byte = [&](size_t offset) { return static_cast<unsigned char>(text[at + offset]); };
  unsigned lead = byte(0);
  size_t length = 0;
  // Leads 0x80 to 0xC1 and 0xF5 upwards fit no branch and leave length 0.
  if (lead < 0x80) {
    length = 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  }
  if (length == 0 || at + length > text.size()) return 0;
  // The mask keeps the lead's payload bits. For C3 A9 it is 0x1F, giving 3, and the loop then
  // makes 3 << 6 | 0x29 = 0xE9.
  code = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t offset = 1; offset < length; ++offset) {
    if ((byte(offset) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(offset) & 0x3F);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
  bool shortest = length < 3 || (length == 3 ? code >= 0x800 : code >= 0x10000);
  // ED A0 80 decodes to 0xD800 and is turned away here.
  bool scalar = code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
  return shortest && scalar ? length : 0;
}

bool unshowable(uint32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200E ||
         code == 0x200F || (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

std::string hex(uint32_t value, int digits) {
  const char* numerals = "0123456789abcdef";
  std::string out;
  // Highest digit first. Digits beyond `digits` would be dropped, but the largest code point
  // passed, U+2069, fits in four.
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += numerals[(value >> shift) & 15];
  return out;
}

}  // namespace

std::string shown(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    size_t length = utf8_sequence(text, at, code);
    if (length == 0) {
      out += "\\x" + hex(static_cast<unsigned char>(text[at]), 2);
      // Steps over only the bad byte, so a valid character right after it is still recognised.
      length = 1;
    } else if (code == '\n' || code == '\t' || code == '\r') {
      out += code == '\n' ? "\\n" : code == '\t' ? "\\t" : "\\r";
    } else if (unshowable(code)) {
      // Writes the code point, not its bytes: C2 9B becomes \x9b.
      out += code < 0x100 ? "\\x" + hex(code, 2) : "\\u" + hex(code, 4);
    } else {
      out += text.substr(at, length);
    }
    at += length;
  }
  return out;
}
