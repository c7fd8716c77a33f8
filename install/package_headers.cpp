/*
 * Turns header text into values the caller can use, and answers a missing or malformed one with an
 * empty optional instead of an error text. The functions build on each other: visible_header
 * filters a looked-up value, and check_content_range filters its text the same way before cutting
 * it into three numbers for parse_unsigned_decimal. They share no state.
 */
#include "install/package_headers.h"

#include <limits>

namespace ulvara {

bool is_visible_header_value(std::string_view value) {
  for (unsigned char c : value)
    if (c != '\t' && (c < 32 || c > 126)) return false;
  return true;
}

std::optional<std::string> visible_header(const HttpHead& head, std::string_view name) {
  auto value = head.header(name);
  if (!value || !is_visible_header_value(*value)) return std::nullopt;
  return value;
}

std::optional<uint64_t> parse_unsigned_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, which could wrap: at 1844674407370955161 a next digit 5 gives
    // exactly the 64-bit maximum and passes, while 6 makes the bound one smaller and is refused.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::string> trusted_sha256(const std::optional<std::string>& value) {
  if (!value || value->size() != 64) return std::nullopt;
  std::string digest = *value;
  for (char& c : digest) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return digest;
}

std::optional<uint64_t> check_content_range(std::string_view value, uint64_t resume_offset,
                                            std::optional<uint64_t> content_length) {
  constexpr std::string_view kUnit = "bytes ";
  if (!is_visible_header_value(value) || !value.starts_with(kUnit)) return std::nullopt;
  value.remove_prefix(kUnit.size());
  auto slash = value.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view range = value.substr(0, slash);
  auto dash = range.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto start = parse_unsigned_decimal(range.substr(0, dash));
  auto end = parse_unsigned_decimal(range.substr(dash + 1));
  auto size = parse_unsigned_decimal(value.substr(slash + 1));
  if (!start || !end || !size) return std::nullopt;
  if (*start != resume_offset || *start > *end || *end >= *size) return std::nullopt;
  // Both ends count, so 1000-4999 is 4000 bytes; end is below size by now, so adding 1 cannot
  // wrap.
  if (!content_length || *content_length != *end - *start + 1) return std::nullopt;
  return size;
}

}  // namespace ulvara
