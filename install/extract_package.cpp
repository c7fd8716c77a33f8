#include "install/extract_package.h"

#include <fmt/format.h>
#include <libdeflate.h>

#include <memory>

#include "install/declared_executable.h"
#include "install/install_texts.h"
#include "install/package_checks.h"
#include "install/read_ahead.h"
#include "platform/path_components.h"
#include "platform/utf8.h"
#include "records/exe_finder.h"

namespace ulvara {
namespace {

constexpr size_t kCopyBufferSize = 1 << 20;
constexpr uint64_t kReadAheadSize = 2 * kCopyBufferSize;  // a smaller entry is not worth a thread
// Stored data goes in blocks that stay in the processor's cache between the read, the CRC and
// the write: 1 MiB blocks made the copy half as fast.
constexpr size_t kStoredBlockSize = 64 * 1024;
// A file this large starts on its way to disk once written, while the next ones are extracted,
// so that the sync before the swap waits for less (small files go to disk together then).
constexpr uint64_t kEarlyWritebackSize = 1 << 20;

Status create_staging_folder(FileSystem& fs, const Path& staging) {
  if (staging.has_parent_path()) TRY(fs.create_directories(staging.parent_path()));
  // A fresh folder of our own: never extract into one that is already there.
  TRY(fs.create_directory(staging));
  return {};
}

Status check_free_space(FileSystem& fs, const Path& staging, uint64_t needed) {
  auto free = fs.free_space(staging);
  if (!free) return fail(fmt::format("Could not check installation space: {}", free.error().message()));
  if (*free < needed) return fail(installation_space_error(needed, *free));
  return {};
}

// Copies the entry's data, trusting neither its declared size nor its data: the bytes are
// counted against the declared size as they come, and the CRC is checked at the end (summed by
// libdeflate, which uses the processor's carry-less multiply: zlib's took longer than writing
// the bytes). A large compressed entry is inflated on a second thread while the block before
// is written; a stored one is only copied, which one thread does at the speed of the writes.
Status copy_entry_data(ZipEntryData& data, File& out, const ZipEntry& entry, char* buffer) {
  uint64_t written = 0;
  uint32_t crc = 0;
  auto take = [&](const char* block, size_t n) -> Status {
    if (n > entry.size - written) return fail(invalid_zip_text("file data longer than its declared size"));
    TRY(out.write_all(block, n));
    written += n;
    return {};
  };
  if (entry.size >= kReadAheadSize && !data.is_stored()) {
    // The CRC is summed on the reading thread too, beside the writing.
    ReadAhead<std::string> blocks(kCopyBufferSize, [&](char* to, size_t size) {
      auto n = data.read(to, size);
      if (n && *n > 0) crc = libdeflate_crc32(crc, to, *n);
      return n;
    });
    for (;;) {
      std::string_view block = TRY(blocks.next());
      if (block.empty()) break;
      TRY(take(block.data(), block.size()));
    }
  } else {
    size_t block = data.is_stored() ? kStoredBlockSize : kCopyBufferSize;
    for (;;) {
      size_t n = TRY(data.read(buffer, block));
      if (n == 0) break;
      TRY(take(buffer, n));
      crc = libdeflate_crc32(crc, buffer, n);
    }
  }
  if (written != entry.size) return fail(invalid_zip_text("file data shorter than its declared size"));
  if (crc != entry.crc) return fail(invalid_zip_text("CRC error"));
  return {};
}

// Of the entry's Unix mode only the execute bits are kept: never setuid, setgid or sticky.
Status keep_execute_bits(File& out, const ZipEntry& entry) {
  auto mode = entry.unix_mode();
  if (!mode || (*mode & 0111) == 0) return {};
  FileStatus status = TRY(out.status());
  TRY(out.set_mode((status.mode & 0777) | (*mode & 0111)));
  return {};
}

Status extract_file(FileSystem& fs, ZipArchive& archive, uint64_t index, const ZipEntry& entry, const Path& target,
                    char* buffer) {
  if (target.has_parent_path()) TRY(fs.create_directories(target.parent_path()));
  auto out = TRY(fs.open(target, OpenMode::write_replace));
  if (auto reserved = out->allocate(entry.size); !reserved)
    return fail(reserve_file_space_error(reserved.error().message()));
  auto data = TRY(archive.open_entry(index));
  TRY(copy_entry_data(data, *out, entry, buffer));
  TRY(keep_execute_bits(*out, entry));
  if (entry.size >= kEarlyWritebackSize) out->start_writeback();
  return {};
}

Status extract_entries(FileSystem& fs, ZipArchive& archive, const Path& staging) {
  auto buffer = std::make_unique<char[]>(kCopyBufferSize);
  for (uint64_t index = 0; index < archive.entry_count(); ++index) {
    ZipEntry entry = TRY(archive.entry(index));
    if (!entry.confined_name) return fail(unsafe_package_path_error());
    Path target = entry.confined_name->empty() ? staging : staging / *entry.confined_name;
    if (!path_lies_in(target.native(), staging.native())) return fail(unsafe_package_path_error());
    if (entry.is_folder) {
      TRY(fs.create_directories(target));
      continue;
    }
    TRY(extract_file(fs, archive, index, entry, target, buffer.get()));
  }
  return {};
}

}  // namespace

Status extract_package_files(FileSystem& fs, ZipArchive& archive, const Path& staging) {
  uint64_t total = TRY(check_package_entries(archive));
  TRY(create_staging_folder(fs, staging));
  TRY(check_free_space(fs, staging, total));
  return extract_entries(fs, archive, staging);
}

Result<Path> choose_package_executable(FileSystem& fs, const Path& staging,
                                       const std::optional<std::string>& declared) {
  if (declared && !trim_unicode_whitespace(*declared).empty()) return locate_declared_executable(fs, staging, *declared);
  std::vector<Path> found;
  TRY(collect_exe_files(fs, staging, found));
  if (found.empty()) return fail(no_executable_found_error());
  sort_exe_paths_by_depth(found, staging);
  return found.front();
}

Result<Path> extract_package(FileSystem& fs, ZipArchive& archive, const Path& staging,
                             const std::optional<std::string>& declared_executable) {
  TRY(extract_package_files(fs, archive, staging));
  return choose_package_executable(fs, staging, declared_executable);
}

}  // namespace ulvara
