#include "install/package_hash.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace ulvara {
namespace {

// Two 1 MiB blocks: a reader thread fills one while the caller hashes the other, so reading
// the file costs no time beside the hashing.
class BlockReader {
 public:
  explicit BlockReader(File& file) : file_(file), thread_([this] { run(); }) {}
  ~BlockReader() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // The next block in file order; an empty block at the end, or the read failure.
  SysResult<std::string_view> next() {
    std::unique_lock lock(mutex_);
    if (consumed_) {  // hand the previous block back to the reader
      slots_[taken_].full = false;
      taken_ ^= 1;
      changed_.notify_all();
    }
    changed_.wait(lock, [&] { return slots_[taken_].full; });
    consumed_ = true;
    Slot& slot = slots_[taken_];
    if (!slot.result) return std::unexpected(slot.result.error());
    return std::string_view(slot.data.get(), *slot.result);
  }

 private:
  struct Slot {
    std::unique_ptr<char[]> data = std::make_unique<char[]>(kHashBlockSize);
    SysResult<size_t> result = 0;
    bool full = false;
  };

  void run() {
    uint64_t offset = 0;
    for (int filling = 0;; filling ^= 1) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || !slots_[filling].full; });
        if (stop_) return;
      }
      auto n = file_.read_at(slots_[filling].data.get(), kHashBlockSize, offset);
      bool last = !n || *n == 0;
      if (n) offset += *n;
      {
        std::lock_guard lock(mutex_);
        slots_[filling].result = n;
        slots_[filling].full = true;
      }
      changed_.notify_all();
      if (last) return;
    }
  }

  File& file_;
  Slot slots_[2];
  int taken_ = 0;
  bool consumed_ = false;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

}  // namespace

Result<std::string> hash_package_sha256(File& file) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
    return fail("Could not start the SHA-256 computation.");
  BlockReader blocks(file);
  for (;;) {
    auto block = blocks.next();
    if (!block)
      return fail(fmt::format("Could not read the downloaded package for integrity verification: {}",
                              block.error().message()));
    if (block->empty()) break;
    EVP_DigestUpdate(context.get(), block->data(), block->size());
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
