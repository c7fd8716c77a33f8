// The entries of a ZIP archive as its central directory stores them: each name byte for byte
// (the ZIP library turns a NUL inside a name into a space; our name rules must see the NUL),
// and where the entry's local header lies (so that a stored entry's data can be read as it
// lies in the file).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/expected.h"
#include "platform/file_system.h"

namespace ulvara {

struct RawDirectoryEntry {
  std::string name;
  std::optional<uint64_t> local_header;  // none when its zip64 field is missing
};

// One entry per directory record, in directory order; `entry_count` is what the archive's
// reader found. Fails with the ZIP reader's text when the directory cannot be walked.
Result<std::vector<RawDirectoryEntry>> read_raw_directory(File& file, uint64_t file_size, uint64_t entry_count);

// Where a stored entry's data begins, from its local header; none when the header is not one.
std::optional<uint64_t> stored_data_offset(File& file, uint64_t file_size, uint64_t local_header);

}  // namespace ulvara
