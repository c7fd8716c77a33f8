/*
 * Reads minisign public keys and checks signature texts against them, with OpenSSL computing
 * Ed25519 and BLAKE2b. A configured key is base64 around a two-line text whose second line is
 * base64 again, so parse_minisign_public_key() decodes once and hands that line to
 * parse_minisign_key_line(). verify_minisign() checks layout, algorithm and key id, then the
 * signature over the package, and last the one over the trusted comment, which it returns only
 * when all of these pass.
 */
#include "shell/updater/minisign.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "shell/updater/base64.h"

namespace ulvara {

namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";

// The lines are views into text, which must outlive them. A final newline adds no empty line, so
// "a\nb\n" gives the 2 lines that a caller counts on; a '\r' at a line's end is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool ed25519_verify(const MinisignPublicKey& key, std::string_view signature, std::string_view message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()), &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!pkey || !context) return false;
  // Ed25519 does its own hashing, so OpenSSL takes no digest here and needs the message in a
  // single call.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

Result<std::string> blake2b512(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_blake2b512(), nullptr) != 1)
    return fail("Could not compute the BLAKE2b digest of the update.");
  return std::string(reinterpret_cast<char*>(digest), length);
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_key_line(std::string_view key_line) {
  std::optional<std::string> bytes = base64_decode(key_line);
  // 2 bytes of algorithm, 8 of key id and 32 of key make 42. The key says "Ed" for both signature
  // forms.
  if (!bytes || bytes->size() != 42 || bytes->substr(0, 2) != "Ed")
    return fail("The update public key is not a minisign Ed25519 public key.");
  MinisignPublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_text) {
  if (base64_text.empty()) return fail("No update public key is configured.");
  std::optional<std::string> text = base64_decode(base64_text);
  if (!text) return fail("The update public key is not valid base64.");
  std::vector<std::string_view> lines = lines_of(*text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix))
    return fail("The update public key is not a minisign public key (comment line, then key line).");
  return parse_minisign_key_line(lines[1]);
}

Result<std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature_text,
                                    std::string_view data) {
  std::vector<std::string_view> lines = lines_of(signature_text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return fail("The update signature is malformed.");
  std::optional<std::string> signature = base64_decode(lines[1]);
  std::optional<std::string> global_signature = base64_decode(lines[3]);
  // 74 is 2 bytes of algorithm, 8 of key id and 64 of signature; the global signature is a bare
  // 64.
  if (!signature || signature->size() != 74 || !global_signature || global_signature->size() != 64)
    return fail("The update signature is malformed.");

  std::string_view algorithm = std::string_view(*signature).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return fail("The update signature uses an unknown algorithm.");
  // Comparing ids gives a wrong key its own message. A matching id proves nothing yet; the
  // signature check below decides.
  if (std::memcmp(key.key_id.data(), signature->data() + 2, key.key_id.size()) != 0)
    return fail("The update was signed with a different key than the launcher trusts.");

  std::string_view ed25519_signature = std::string_view(*signature).substr(10, 64);
  // For "ED" the signed message is the 64-byte digest, for "Ed" the whole package, which is copied
  // here.
  std::string message = algorithm == "ED" ? TRY(blake2b512(data)) : std::string(data);
  if (!ed25519_verify(key, ed25519_signature, message))
    return fail("The update signature does not match the downloaded package.");

  std::string_view trusted_comment = lines[2].substr(kTrustedPrefix.size());
  // The comment follows the 64 raw signature bytes, without its prefix, which ties it to this one
  // package signature. Any other order or content would fail the check.
  std::string signed_comment = std::string(ed25519_signature) + std::string(trusted_comment);
  if (!ed25519_verify(key, *global_signature, signed_comment))
    return fail("The trusted comment of the update signature does not verify.");
  return std::string(trusted_comment);
}

}  // namespace ulvara
