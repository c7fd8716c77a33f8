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

namespace {

// An in-memory package behind the File interface.
class MemoryFile final : public ulvara::File {
 public:
  MemoryFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  ulvara::SysResult<size_t> read(void*, size_t) override { return ulvara::sys_fail(EINVAL); }
  ulvara::SysResult<size_t> read_at(void* out, size_t length, uint64_t offset) override {
    if (offset >= size_) return 0;
    size_t n = std::min<uint64_t>(length, size_ - offset);
    std::memcpy(out, data_ + offset, n);
    return n;
  }
  ulvara::SysStatus write_all(const void*, size_t) override { return ulvara::sys_fail(EBADF); }
  ulvara::SysStatus seek(uint64_t) override { return {}; }
  ulvara::SysResult<ulvara::FileStatus> status() override {
    ulvara::FileStatus s;
    s.kind = ulvara::EntryKind::file;
    s.size = size_;
    return s;
  }
  ulvara::SysStatus truncate(uint64_t) override { return ulvara::sys_fail(EBADF); }
  ulvara::SysStatus allocate(uint64_t) override { return ulvara::sys_fail(EBADF); }
  ulvara::SysStatus sync() override { return {}; }
  ulvara::SysStatus set_mode(mode_t) override { return ulvara::sys_fail(EBADF); }
  int descriptor() const override { return -1; }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace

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

  MemoryFile file(data, size);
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
