#include "install/package_hash.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fmt/format.h>

#include <cstring>

namespace ulvara {
namespace {

// A file held in memory that can fail its reads from a chosen offset on.
class MemoryFile final : public File {
 public:
  explicit MemoryFile(std::string data, uint64_t fail_from = UINT64_MAX) : data_(std::move(data)), fail_from_(fail_from) {}
  SysResult<size_t> read(void*, size_t) override { return sys_fail(EINVAL); }
  SysResult<size_t> read_at(void* out, size_t size, uint64_t offset) override {
    if (offset >= fail_from_) return sys_fail(EIO);
    if (offset >= data_.size()) return 0;
    size_t n = std::min<uint64_t>(size, data_.size() - offset);
    std::memcpy(out, data_.data() + offset, n);
    return n;
  }
  SysStatus write_all(const void*, size_t) override { return sys_fail(EBADF); }
  SysStatus seek(uint64_t) override { return {}; }
  SysResult<FileStatus> status() override { return FileStatus{EntryKind::file, data_.size()}; }
  SysStatus truncate(uint64_t) override { return sys_fail(EBADF); }
  SysStatus allocate(uint64_t) override { return sys_fail(EBADF); }
  SysStatus sync() override { return {}; }
  SysStatus set_mode(mode_t) override { return sys_fail(EBADF); }
  int descriptor() const override { return -1; }

 private:
  std::string data_;
  uint64_t fail_from_;
};

std::string one_shot_sha256(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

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
  EXPECT_EQ(hash_package_sha256(file), one_shot_sha256(big));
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
