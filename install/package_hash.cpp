#include "install/package_hash.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>

namespace ulvara {
namespace {

constexpr const char* kReadFailureText = "Could not read the downloaded package for integrity verification: {}";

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

struct GrowingFileHasher::Digest {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  bool started = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;

  void update(const char* data, size_t size) { EVP_DigestUpdate(context.get(), data, size); }
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) fmt::format_to(std::back_inserter(text), "{:02x}", digest[i]);
    return text;
  }
};

Result<std::string> hash_package_sha256(File& file) {
  GrowingFileHasher::Digest digest;
  if (!digest.started) return fail("Could not start the SHA-256 computation.");
  BlockReader blocks(file);
  for (;;) {
    auto block = blocks.next();
    if (!block) return fail(fmt::format(kReadFailureText, block.error().message()));
    if (block->empty()) break;
    digest.update(block->data(), block->size());
  }
  return digest.hex();
}

GrowingFileHasher::GrowingFileHasher(File& file, uint64_t available)
    : file_(file), digest_(std::make_unique<Digest>()), available_(available), thread_([this] { run(); }) {}

GrowingFileHasher::~GrowingFileHasher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void GrowingFileHasher::advance(uint64_t available) {
  std::lock_guard lock(mutex_);
  available_ = available;
  // Woken a block at a time: the writer's small chunks need no wake-up each.
  if (waiting_ && available_ - hashed_ >= kHashBlockSize) changed_.notify_all();
}

Result<std::string> GrowingFileHasher::finish(uint64_t total) {
  std::unique_lock lock(mutex_);
  available_ = total;
  finishing_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return done_; });
  if (failure_) return fail(*failure_);
  return digest_->hex();
}

void GrowingFileHasher::run() {
  auto buffer = std::make_unique<char[]>(kHashBlockSize);
  auto end = [&](std::optional<std::string> failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
    done_ = true;
    changed_.notify_all();
  };
  if (!digest_->started) return end("Could not start the SHA-256 computation.");
  uint64_t offset = 0;
  for (;;) {
    uint64_t limit = 0;
    {
      std::unique_lock lock(mutex_);
      waiting_ = true;
      changed_.wait(lock, [&] { return stopping_ || finishing_ || available_ - offset >= kHashBlockSize; });
      waiting_ = false;
      if (stopping_) return;
      if (finishing_ && offset == available_) break;
      limit = available_;
    }
    while (offset < limit) {
      size_t wanted = static_cast<size_t>(std::min<uint64_t>(kHashBlockSize, limit - offset));
      auto n = file_.read_at(buffer.get(), wanted, offset);
      if (!n) return end(fmt::format(kReadFailureText, n.error().message()));
      if (*n == 0) return end(fmt::format(kReadFailureText, "the file is shorter than the bytes received"));
      digest_->update(buffer.get(), *n);
      offset += *n;
      std::lock_guard lock(mutex_);
      hashed_ = offset;
      if (stopping_) return;
    }
  }
  end(std::nullopt);
}

}  // namespace ulvara
