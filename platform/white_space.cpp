/*
 * Trims white space from both ends of a text, one code point at a time, decoding without checks
 * because the text must be valid UTF-8.
 */
#include "platform/white_space.h"

namespace ulvara {
namespace {

uint32_t continuation(unsigned char c) { return c & 0x3F; }

// The code point that starts at `i` and its length; the text is valid UTF-8.
uint32_t decode_at(std::string_view s, size_t i, size_t& length) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char lead = b(0);
  if (lead < 0x80) return length = 1, lead;
  // Comparing the lead alone is enough here, since valid text has no continuation byte in this
  // position.
  if (lead < 0xE0) return length = 2, ((lead & 0x1Fu) << 6) | continuation(b(1));
  if (lead < 0xF0) return length = 3, ((lead & 0x0Fu) << 12) | (continuation(b(1)) << 6) | continuation(b(2));
  length = 4;
  return ((lead & 0x07u) << 18) | (continuation(b(1)) << 12) | (continuation(b(2)) << 6) | continuation(b(3));
}

// Start of the last code point of a non-empty text.
size_t last_start(std::string_view s) {
  // An empty text would wrap the index around, hence the non-empty rule.
  size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

bool is_white_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    size_t length;
    if (!is_white_space(decode_at(text, 0, length))) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    // For a trailing U+3000 (0xE3 0x80 0x80) this steps back two bytes to 0xE3, and the whole
    // character is removed at once.
    size_t start = last_start(text);
    size_t length;
    if (!is_white_space(decode_at(text, start, length))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

}  // namespace ulvara
