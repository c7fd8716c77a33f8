// The SHA-256 of a downloaded package, streamed through OpenSSL's EVP interface (which uses
// the processor's SHA instructions where there are any) in 1 MiB blocks: of a whole file, or of
// a part file while it is being written, so that the digest is ready soon after the last byte.
//
//   std::string digest = TRY(hash_package_sha256(*file));   // 64 lower-case hex digits
//
//   GrowingFileHasher hasher(*part, kept);   // kept bytes are read back from the file first
//   ... write; hasher.advance(written); ...
//   std::string digest = TRY(hasher.finish(total));
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/expected.h"
#include "platform/file_system.h"

namespace ulvara {

inline constexpr size_t kHashBlockSize = 1 << 20;  // one block of the file per step

// Hashes the open file from its start to its end, whatever its current position.
Result<std::string> hash_package_sha256(File& file);

// Hashes a file from its start on a thread of its own, reading back what has been written up
// to the count it is given, one block behind the writer. The file must outlive the hasher and
// may be written meanwhile (reads are positioned, so they never move the writer's position).
class GrowingFileHasher {
 public:
  // `available`: the bytes at the file's start that are already there (a resume's kept part).
  GrowingFileHasher(File& file, uint64_t available);
  ~GrowingFileHasher();  // stops without a digest
  GrowingFileHasher(const GrowingFileHasher&) = delete;
  GrowingFileHasher& operator=(const GrowingFileHasher&) = delete;

  // The first `available` bytes of the file are written.
  void advance(uint64_t available);
  // The digest of the first `total` bytes, once they are hashed; the read failure's text else.
  Result<std::string> finish(uint64_t total);

  struct Digest;  // OpenSSL's context, kept out of this header

 private:
  void run();

  File& file_;
  std::unique_ptr<Digest> digest_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t available_;
  uint64_t hashed_ = 0;
  bool finishing_ = false;
  bool stopping_ = false;
  bool waiting_ = false;
  bool done_ = false;
  std::optional<std::string> failure_;
  std::thread thread_;  // last: starts once the rest is built
};

}  // namespace ulvara
