#include "install/package_hash.h"

#include <gtest/gtest.h>

#include "tests/support/memory_file.h"
#include "tests/support/sha256_hex.h"

namespace ulvara {
namespace {

using testing::MemoryFile;

TEST(PackageHash, DigestsOfKnownInputs) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [data, expected] : cases) {
    MemoryFile file(data);
    auto digest = hash_package_sha256(file);
    ASSERT_TRUE(digest) << digest.error();
    EXPECT_EQ(*digest, expected);
  }
  // Several blocks, hashed in file order: the digest of the whole.
  std::string big(3 * kHashBlockSize + 12345, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
  MemoryFile file(big);
  EXPECT_EQ(hash_package_sha256(file), testing::sha256_hex(big));
}

TEST(PackageHash, ReadFailureAtAnyBlock) {
  for (uint64_t fail_from : {uint64_t{0}, uint64_t{kHashBlockSize}, uint64_t{2 * kHashBlockSize}}) {
    MemoryFile file(std::string(3 * kHashBlockSize, 'x'), fail_from);
    auto digest = hash_package_sha256(file);
    ASSERT_FALSE(digest) << fail_from;
    EXPECT_EQ(digest.error(),
              "Could not read the downloaded package for integrity verification: Input/output error (os error 5)");
  }
}

}  // namespace
}  // namespace ulvara
