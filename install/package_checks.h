// The checks a package passes before a single file is written: entry count, symbolic links,
// names confined to the package, and the total size of its files. Only the archive's
// directory is read.
//
//   uint64_t bytes = TRY(check_package_entries(archive));   // file data the package declares
#pragma once

#include <cstdint>

#include "install/zip_reader.h"
#include "platform/expected.h"

namespace ulvara {

inline constexpr uint64_t kMaxPackageEntries = 10'000;
inline constexpr uint64_t kMaxInstalledBytes = 32'212'254'720;  // 30 GiB

// The declared uncompressed size of all file entries; the first failing entry decides the
// message.
Result<uint64_t> check_package_entries(ZipArchive& archive);

}  // namespace ulvara
