// The SHA-256 of a downloaded package, streamed through OpenSSL's EVP interface (which uses
// the processor's SHA instructions where there are any) with one 1 MiB buffer.
//
//   std::string digest = TRY(hash_package_sha256(*file));   // 64 lower-case hex digits
#pragma once

#include <string>

#include "platform/expected.h"
#include "platform/file_system.h"

namespace ulvara {

inline constexpr size_t kHashBlockSize = 1 << 20;  // one block of the file per step

// Hashes the open file from its start to its end, whatever its current position.
Result<std::string> hash_package_sha256(File& file);

}  // namespace ulvara
