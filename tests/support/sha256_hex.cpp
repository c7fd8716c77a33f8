/*
 * Hashes bytes with OpenSSL and spells the digest as 64 hex characters.
 */
#include "tests/support/sha256_hex.h"

#include <fmt/format.h>
#include <openssl/evp.h>

namespace ulvara::testing {

std::string sha256_hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  // The width of two keeps leading zeros: byte 10 gives "0a".
  for (unsigned i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

}  // namespace ulvara::testing
