#include "install/package_hash.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <memory>

namespace ulvara {

Result<std::string> hash_package_sha256(File& file) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
    return fail("Could not start the SHA-256 computation.");
  auto buffer = std::make_unique<char[]>(kHashBlockSize);
  uint64_t offset = 0;
  for (;;) {
    auto n = file.read_at(buffer.get(), kHashBlockSize, offset);
    if (!n)
      return fail(fmt::format("Could not read the downloaded package for integrity verification: {}",
                              n.error().message()));
    if (*n == 0) break;
    EVP_DigestUpdate(context.get(), buffer.get(), *n);
    offset += *n;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) fmt::format_to(std::back_inserter(hex), "{:02x}", digest[i]);
  return hex;
}

}  // namespace ulvara
