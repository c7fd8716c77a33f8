/*
 * Converts bytes to padded base64 and back, moving every three bytes through a 24-bit group cut
 * into four 6-bit steps. Decoding accepts only the spelling that the encoder would produce; empty
 * text gives empty bytes, not a failure.
 */
#include "shell/updater/base64.h"

namespace ulvara {

namespace {
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
  // '=' is not in the alphabet, so it gives -1 and padding in a wrong place is refused.
  size_t at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}
}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int a = sextet(text[i]), b = sextet(text[i + 1]);
    if (a < 0 || b < 0) return std::nullopt;
    uint32_t group = (a << 18) | (b << 12);
    out += static_cast<char>(group >> 16);
    if (last && text[i + 2] == '=') {
      // One byte fills 8 of the 12 bits, so the 4 spare ones must be zero: "YQ==" is "a", but
      // "YR==" is refused.
      if (text[i + 3] != '=' || (b & 15) != 0) return std::nullopt;
      break;
    }
    int c = sextet(text[i + 2]);
    if (c < 0) return std::nullopt;
    group |= c << 6;
    out += static_cast<char>((group >> 8) & 255);
    if (last && text[i + 3] == '=') {
      // Two bytes fill 16 of 18 bits, leaving 2 spare.
      if ((c & 3) != 0) return std::nullopt;
      break;
    }
    int d = sextet(text[i + 3]);
    if (d < 0) return std::nullopt;
    out += static_cast<char>((group | d) & 255);
  }
  return out;
}

}  // namespace ulvara
