/*
 * Validates, measures, trims and converts UTF-8 text. Functions that read UTF-8 step through it
 * with scan_sequence, which uses lead_info to tell a whole sequence from a broken one;
 * sequence_length reduces that answer to a length or 0. On a 0 the validity check fails, while the
 * counting and conversion loops move on by one byte so that they end. The way back from UTF-16
 * builds its text with append_utf8.
 */
#include "platform/utf8.h"

#include <cstdint>

namespace ulvara {
namespace {

struct LeadInfo {
  size_t length;      // 0 when the byte cannot start a sequence
  unsigned char lo, hi;  // allowed range of the second byte
};

// The narrowed second-byte ranges keep out what the bit pattern alone would let through: forms
// longer than needed, surrogates, and values above U+10FFFF.
LeadInfo lead_info(unsigned char c) {
  if (c < 0x80) return {1, 0, 0};
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  // Below 0xA0 the value would be under 0x800 and fit two bytes.
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return {3, 0x80, 0xBF};
  // From 0xA0 on the value would be a surrogate, U+D800 to U+DFFF.
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
  // 0xF4 0x8F 0xBF 0xBF is U+10FFFF, the last code point.
  if (c == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// Bytes at `i` that belong to one sequence: the sequence's length when it is complete and
// valid (`complete` set), else the length of its valid beginning (at least 1), which a lossy
// decoder replaces with one U+FFFD.
size_t scan_sequence(std::string_view s, size_t i, bool& complete) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  LeadInfo lead = lead_info(byte(i));
  complete = false;
  if (lead.length == 0) return 1;
  if (lead.length == 1) return complete = true, 1;
  size_t n = 1;
  while (n < lead.length && i + n < s.size()) {
    unsigned char c = byte(i + n);
    // Only the second byte has a range that depends on the lead; later ones need just the 10xxxxxx
    // pattern.
    bool ok = n == 1 ? (c >= lead.lo && c <= lead.hi) : (c & 0xC0) == 0x80;
    // The offending byte is not counted, as it may start a sequence of its own.
    if (!ok) return n;
    ++n;
  }
  complete = n == lead.length;
  return n;
}

// Length of the valid UTF-8 sequence at `i`, 0 when it is not one.
size_t sequence_length(std::string_view s, size_t i) {
  bool complete;
  size_t n = scan_sequence(s, i, complete);
  return complete ? n : 0;
}

// Joins the payload bits of the n bytes at i without checking them: 0xC3 0xA9 gives (3 << 6) |
// 0x29 = 0xE9.
uint32_t decode(std::string_view s, size_t i, size_t n) {
  auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i + k])); };
  switch (n) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

bool is_unicode_whitespace(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

}  // namespace

// The caller must pass a scalar value; surrogates and values above U+10FFFF are not checked for.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}


bool is_valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t n = sequence_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    bool complete;
    size_t n = scan_sequence(bytes, i, complete);
    if (complete) out.append(bytes.substr(i, n));
    else out += "\xEF\xBF\xBD";
    i += n;
  }
  return out;
}

std::string_view first_chars(std::string_view text, size_t count) {
  size_t i = 0;
  for (size_t chars = 0; i < text.size() && chars < count; ++chars) {
    size_t n = sequence_length(text, i);
    i += n == 0 ? 1 : n;
  }
  return text.substr(0, i);
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t n = sequence_length(text, begin);
    if (n == 0 || !is_unicode_whitespace(decode(text, begin, n))) break;
    begin += n;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t start = end - 1;  // back to the lead byte of the last character
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    size_t n = sequence_length(text, start);
    // A length other than the span means broken bytes at the end, which stay; the test also keeps
    // a 0 from reaching decode.
    if (n != end - start || !is_unicode_whitespace(decode(text, start, n))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

size_t char_count(std::string_view text) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++chars) {
    size_t n = sequence_length(text, i);
    i += n == 0 ? 1 : n;
  }
  return chars;
}

std::string utf8_to_utf16le(std::string_view text) {
  std::string out;
  auto unit = [&](uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (size_t i = 0; i < text.size();) {
    size_t n = sequence_length(text, i);
    // A byte outside a valid sequence is taken as the code point of its own value, 0xFF as U+00FF.
    if (n == 0) n = 1;
    uint32_t cp = decode(text, i, n);
    if (cp >= 0x10000) {
      // U+1F3AE leaves 0xF3AE: the upper ten bits 0x3C give 0xD83C, the lower ten 0x3AE give
      // 0xDFAE.
      cp -= 0x10000;
      unit(0xD800 | (cp >> 10));
      unit(0xDC00 | (cp & 0x3FF));
    } else {
      unit(cp);
    }
    i += n;
  }
  return out;
}

std::optional<std::string> utf16le_to_utf8(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  auto unit = [&](size_t k) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * k])) |
           (static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * k + 1])) << 8);
  };
  size_t units = bytes.size() / 2;
  for (size_t k = 0; k < units; ++k) {
    uint32_t u = unit(k);
    // High surrogates consume their partner below, so a low one met here has none before it.
    if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (k + 1 >= units) return std::nullopt;
      uint32_t low = unit(k + 1);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // 0xD83C and 0xDFAE give 0x10000 + 0xF000 + 0x3AE = 0x1F3AE.
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      ++k;
    }
    append_utf8(out, u);
  }
  return out;
}

size_t utf16_length(std::string_view text) {
  size_t units = 0;
  for (size_t i = 0; i < text.size();) {
    size_t n = sequence_length(text, i);
    // Four-byte sequences are those at or above U+10000, which take a surrogate pair.
    units += n == 4 ? 2 : 1;
    i += n == 0 ? 1 : n;
  }
  return units;
}

}  // namespace ulvara
