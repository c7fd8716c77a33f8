// Fuzzes reading a package: the archive's directory, the checks before extraction, and every
// entry's data, read up to its declared size. Confined names must never climb out or be rooted.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "install/archive_path.h"
#include "install/package_checks.h"
#include "install/zip_reader.h"
#include "platform/path_components.h"
#include "tests/support/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Names alone: a confined name stays below the top whatever the input.
  if (auto name = ulvara::confined_entry_name(std::string_view(reinterpret_cast<const char*>(data), size))) {
    if (ulvara::has_prefix_or_root(*name) || name->find('\\') != std::string::npos ||
        name->find('\0') != std::string::npos)
      __builtin_trap();
    size_t start = 0;
    while (!name->empty() && start <= name->size()) {
      size_t end = std::min(name->find('/', start), name->size());
      std::string_view piece(name->data() + start, end - start);
      if (piece.empty() || piece == "." || piece == "..") __builtin_trap();
      start = end + 1;
    }
  }

  ulvara::testing::MemoryFile file(std::string(reinterpret_cast<const char*>(data), size));
  auto archive = ulvara::ZipArchive::open(file);
  if (!archive) return 0;
  if (!ulvara::check_package_entries(*archive)) return 0;
  static char buffer[1 << 16];
  for (uint64_t i = 0; i < archive->entry_count(); ++i) {
    auto entry = archive->entry(i);
    if (!entry || entry->is_folder) continue;
    auto reader = archive->open_entry(i);
    if (!reader) continue;
    uint64_t read = 0;
    while (read <= entry->size) {
      auto n = reader->read(buffer, sizeof buffer);
      if (!n || *n == 0) break;
      read += *n;
    }
  }
  return 0;
}
