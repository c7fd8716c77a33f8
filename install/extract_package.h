// Unpacks a verified game package into a new staging folder and picks the game's executable.
// Every check of the package's directory comes before the first byte is written, and nothing
// outside the staging folder is created or changed. On a failure whatever was written stays
// in the staging folder; the caller removes the folder.
//
//   Path exe = TRY(extract_package(fs, archive, staging, declared_executable));
#pragma once

#include <optional>
#include <string>

#include "install/zip_reader.h"
#include "platform/expected.h"
#include "platform/file_system.h"

namespace ulvara {

// Returns the full path of the chosen executable inside `staging`, which must not exist yet.
Result<Path> extract_package(FileSystem& fs, ZipArchive& archive, const Path& staging,
                             const std::optional<std::string>& declared_executable);

// The two halves of extract_package, for a caller that tells a fault of the package's
// executable from a fault of the disk: the files written, then the executable chosen.
Status extract_package_files(FileSystem& fs, ZipArchive& archive, const Path& staging);
Result<Path> choose_package_executable(FileSystem& fs, const Path& staging,
                                       const std::optional<std::string>& declared_executable);

}  // namespace ulvara
