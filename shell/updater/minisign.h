// Checking a minisign signature of an update package with OpenSSL: Ed25519 over the package
// (legacy "Ed" form) or over its BLAKE2b-512 digest ("ED" form), then the global signature
// over the signature and its trusted comment.
//
//   MinisignPublicKey key = TRY(parse_minisign_public_key(configured_key_base64));
//   TRY(verify_minisign(key, signature_file_text, package_bytes));
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/expected.h"

namespace ulvara {

struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

// The key from the base64 of its two-line text form (comment line, key line).
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_text);
// The key from its key line alone (the second line of the text form).
Result<MinisignPublicKey> parse_minisign_key_line(std::string_view key_line);

// Succeeds when `signature_text` (the four-line signature file) signs `data` with `key`.
// Answers the trusted comment.
Result<std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature_text,
                                    std::string_view data);

}  // namespace ulvara
