/*
 * Computes a file's SHA-256 in two ways that share one Digest type: hash_package_sha256 reads a
 * file to its end, while GrowingFileHasher follows a file still being written. There the writer
 * raises available_ through advance and finish, and run hashes up to that count on its own thread.
 * The mutex guards the counts and flags, and one condition variable carries wake-ups in both
 * directions.
 */
#include "install/package_hash.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>

#include "install/read_ahead.h"

namespace ulvara {
namespace {

constexpr const char* kReadFailureText = "Could not read the downloaded package for integrity verification: {}";

}  // namespace

struct GrowingFileHasher::Digest {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  // Must stay declared after context, since members are initialised in order. Callers check it
  // before the first update, which needs an initialised context.
  bool started = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;

  void update(const char* data, size_t size) { EVP_DigestUpdate(context.get(), data, size); }
  // Finalising ends the computation, so call this once per digest.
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
  // A thread reads the next block while this one is hashed, so reading costs no time beside it.
  uint64_t offset = 0;
  ReadAhead<SystemError> blocks(kHashBlockSize, [&](char* to, size_t size) {
    auto n = file.read_at(to, size, offset);
    if (n) offset += *n;
    return n;
  });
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
    // Set under the lock so that run cannot miss it between testing its condition and going to
    // sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

// The count must never go down: the differences are unsigned and would wrap to huge values.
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
  // run sets done_ after its last update, so its thread no longer touches the digest here.
  return digest_->hex();
}

void GrowingFileHasher::run() {
  auto buffer = std::make_unique<char[]>(kHashBlockSize);
  // Takes the mutex itself, so it must be called with the lock released.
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
      // At offset 0, 1,048,575 available bytes keep the thread waiting and one more lets it go on;
      // finishing lets a shorter tail through.
      changed_.wait(lock, [&] { return stopping_ || finishing_ || available_ - offset >= kHashBlockSize; });
      waiting_ = false;
      if (stopping_) return;
      if (finishing_ && offset == available_) break;
      limit = available_;
    }
    // Reading and hashing happen outside the lock, so advance does not wait for them; stopping is
    // checked after each read.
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
