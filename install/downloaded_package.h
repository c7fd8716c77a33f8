// What the download phase hands to the installation phase: a part file that holds the whole
// package, and what the service vouched for about it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/app_handle.h"

namespace ulvara {

struct DownloadedPackage {
  const AppHandle* app = nullptr;
  std::string slug;
  std::string title;  // as the page sent it
  std::string version;
  Path part_file;
  Path progress_file;
  Path install_root;                  // exists
  uint64_t total = 0;                 // package size in bytes
  uint64_t downloaded = 0;            // equal to total
  std::string expected_sha256;        // 64 lower-case hexadecimal digits
  // The part file's digest taken while it was written; none: the installation hashes the file.
  std::optional<std::string> received_sha256;
  std::optional<std::string> declared_executable;  // the reply's x-archive-executable, as sent
};

}  // namespace ulvara
