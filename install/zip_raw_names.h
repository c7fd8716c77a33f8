// The entry names of a ZIP archive as its central directory stores them, byte for byte. The
// ZIP library turns a NUL inside a name into a space; our name rules must see the NUL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/expected.h"
#include "platform/file_system.h"

namespace ulvara {

// One name per entry, in directory order; `entry_count` is what the archive's reader found.
// Fails with the ZIP reader's text when the directory cannot be walked.
Result<std::vector<std::string>> read_raw_entry_names(File& file, uint64_t file_size, uint64_t entry_count);

}  // namespace ulvara
