/*
 * Checks both ways of hashing on in-memory files: known and multi-block inputs, growing files
 * advanced in different steps, failed or short reads, and a hasher dropped before its end. Many
 * sizes are a few blocks plus a remainder, so whole blocks and shorter tails both occur.
 */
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
  // These offsets are the starts of the three blocks; a failure in a later one must not yield a
  // digest of the earlier ones.
  for (uint64_t fail_from : {uint64_t{0}, uint64_t{kHashBlockSize}, uint64_t{2 * kHashBlockSize}}) {
    MemoryFile file(std::string(3 * kHashBlockSize, 'x'), fail_from);
    auto digest = hash_package_sha256(file);
    ASSERT_FALSE(digest) << fail_from;
    EXPECT_EQ(digest.error(),
              "Could not read the downloaded package for integrity verification: Input/output error (os error 5)");
  }
}

TEST(GrowingFileHasher, HashesWhatIsWrittenInAnySteps) {
  std::string data(3 * kHashBlockSize + 777, '\0');
  // The i / 999 term moves the pattern on by 1049 or 1050 per block, which is 25 or 26 in a byte,
  // so the blocks differ and a repeated or swapped one would change the digest.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + i / 999);
  // The step of one block plus a byte never lands on a block boundary. The last case makes no
  // advance call, which leaves the 777-byte tail to finish.
  const std::pair<uint64_t, uint64_t> cases[] = {  // (already there, step)
      {0, 1}, {0, 4096}, {0, kHashBlockSize + 1}, {5, 100'000}, {2 * kHashBlockSize + 3, 10}, {data.size(), 1}};
  for (const auto& [kept, step] : cases) {
    MemoryFile file(data);
    GrowingFileHasher hasher(file, kept);
    for (uint64_t written = kept; written < data.size();) {
      written = std::min<uint64_t>(data.size(), written + step);
      hasher.advance(written);
    }
    EXPECT_EQ(hasher.finish(data.size()), testing::sha256_hex(data)) << kept << " + steps of " << step;
  }
  // Only the bytes counted as written: never what lies beyond them.
  MemoryFile file(data);
  GrowingFileHasher hasher(file, 10);
  // finish raises the count from 10 to one block and two bytes without any advance, while the file
  // holds more.
  EXPECT_EQ(hasher.finish(kHashBlockSize + 2), testing::sha256_hex(data.substr(0, kHashBlockSize + 2)));
}

TEST(GrowingFileHasher, AReadFailureOrAShortFileIsTheDigestsFailure) {
  MemoryFile failing(std::string(3 * kHashBlockSize, 'x'), kHashBlockSize);
  // The first block can be read and the second fails on the hasher's thread; the error is kept
  // until finish asks.
  GrowingFileHasher hasher(failing, 2 * kHashBlockSize);
  EXPECT_EQ(hasher.finish(3 * kHashBlockSize).error(),
            "Could not read the downloaded package for integrity verification: Input/output error (os error 5)");
  MemoryFile shorter(std::string(100, 'x'));
  GrowingFileHasher short_hasher(shorter, 0);
  // After 100 bytes the next read returns nothing although 200 were announced.
  EXPECT_EQ(short_hasher.finish(200).error(),
            "Could not read the downloaded package for integrity verification: the file is shorter than the bytes "
            "received");
}

TEST(GrowingFileHasher, StopsWithoutADigestWhenLeft) {
  MemoryFile file(std::string(3 * kHashBlockSize, 'x'));
  // Declared after file, so it is destroyed first and its thread has ended before the file goes.
  GrowingFileHasher hasher(file, kHashBlockSize);
  hasher.advance(2 * kHashBlockSize);
}  // the destructor must not wait for bytes that never come

}  // namespace
}  // namespace ulvara
