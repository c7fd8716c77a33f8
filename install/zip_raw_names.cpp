/*
 * Walks a ZIP archive's central directory directly in the file, beside the ZIP library.
 * find_directory searches the file's tail for the end record, read_raw_directory then steps from
 * record to record, and stored_data_offset later turns a local header's place into the start of
 * the data. Each read goes through read_at, which checks the range against the file size first, so
 * damaged offsets end as errors or as no value.
 */
#include "install/zip_raw_names.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include <zip.h>

#include "install/zip_reader.h"

namespace ulvara {
namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kLocalHeaderSize = 30;
constexpr uint32_t kFull32 = 0xFFFFFFFF;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr size_t kEndSize = 22;
constexpr size_t kMaxCommentSize = 0xFFFF;

// ZIP numbers are little-endian and may lie at odd addresses, so they are put together byte by
// byte: 50 4b gives 0x4b50.
uint16_t u16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const unsigned char* p) { return u16(p) | (static_cast<uint32_t>(u16(p + 2)) << 16); }
uint64_t u64(const unsigned char* p) { return u32(p) | (static_cast<uint64_t>(u32(p + 4)) << 32); }

Result<std::string> read_at(File& file, uint64_t file_size, uint64_t offset, size_t length) {
  // Subtracts instead of adding, since offset + length could wrap for a huge offset. With a size
  // of 100 and an offset of 90, a length of 20 exceeds the 10 left and fails.
  if (offset > file_size || length > file_size - offset) return fail(invalid_zip_text("directory past the end of the file"));
  std::string bytes(length, '\0');
  size_t done = 0;
  while (done < length) {
    auto n = file.read_at(bytes.data() + done, length - done, offset + done);
    if (!n || *n == 0) return fail(zip_error_text(ZIP_ER_READ));
    done += *n;
  }
  return bytes;
}

struct Directory {
  uint64_t offset;
  uint64_t entries;
};

// The directory's place from the end record (and its zip64 form when the end record says so).
Result<Directory> find_directory(File& file, uint64_t size, uint64_t entry_count) {
  if (size < kEndSize) return fail(invalid_zip_text("not a zip archive"));
  uint64_t tail_size = std::min<uint64_t>(size, kEndSize + kMaxCommentSize);
  std::string tail = TRY(read_at(file, size, size - tail_size, tail_size));
  auto* bytes = reinterpret_cast<const unsigned char*>(tail.data());
  // The last end record whose directory holds as many entries as the reader found.
  for (size_t at = tail_size - kEndSize + 1; at-- > 0;) {
    if (u32(bytes + at) != kEndSignature) continue;
    uint64_t end_offset = size - tail_size + at;
    Directory directory{u32(bytes + at + 16), u16(bytes + at + 10)};
    if (directory.offset == 0xFFFFFFFF || directory.entries == 0xFFFF) {
      // The zip64 locator is the 20 bytes just before the end record; it holds the offset of the
      // zip64 record, which has the 64-bit count and offset.
      if (end_offset < 20) continue;
      std::string locator = TRY(read_at(file, size, end_offset - 20, 20));
      auto* l = reinterpret_cast<const unsigned char*>(locator.data());
      if (u32(l) != kZip64LocatorSignature) continue;
      std::string record = TRY(read_at(file, size, u64(l + 8), 56));
      auto* r = reinterpret_cast<const unsigned char*>(record.data());
      if (u32(r) != kZip64EndSignature) continue;
      directory = {u64(r + 48), u64(r + 32)};
    }
    if (directory.entries == entry_count) return directory;
  }
  return fail(invalid_zip_text("no central directory matches the archive's entries"));
}

// The local header's offset of a directory record `h` whose extra field is `extra`: a full
// 32-bit field stands for the zip64 field, which follows the sizes that are full too.
std::optional<uint64_t> local_header_offset(const unsigned char* h, std::string_view extra) {
  if (u32(h + 42) != kFull32) return u32(h + 42);
  // The zip64 field holds only the values whose 32-bit fields are full, sizes first. With both
  // sizes full, 16 bytes are skipped and the field must hold at least 24.
  size_t skipped = (u32(h + 24) == kFull32 ? 8 : 0) + (u32(h + 20) == kFull32 ? 8 : 0);
  for (size_t at = 0; at + 4 <= extra.size();) {
    auto* field = reinterpret_cast<const unsigned char*>(extra.data() + at);
    size_t size = u16(field + 2);
    if (at + 4 + size > extra.size()) break;
    if (u16(field) == kZip64ExtraId && skipped + 8 <= size) return u64(field + 4 + skipped);
    at += 4 + size;
  }
  return std::nullopt;
}

}  // namespace

Result<std::vector<RawDirectoryEntry>> read_raw_directory(File& file, uint64_t file_size, uint64_t entry_count) {
  Directory directory = TRY(find_directory(file, file_size, entry_count));
  std::vector<RawDirectoryEntry> entries;
  // The capacity is capped at 65536 entries, so a huge declared count does not allocate memory
  // before any record has been read.
  entries.reserve(static_cast<size_t>(std::min<uint64_t>(entry_count, 1 << 16)));
  uint64_t offset = directory.offset;
  for (uint64_t i = 0; i < entry_count; ++i) {
    std::string header = TRY(read_at(file, file_size, offset, 46));
    auto* h = reinterpret_cast<const unsigned char*>(header.data());
    if (u32(h) != kCentralSignature) return fail(invalid_zip_text("central directory entry expected"));
    uint16_t name_length = u16(h + 28);
    uint16_t extra_length = u16(h + 30);
    std::string name = TRY(read_at(file, file_size, offset + 46, name_length));
    std::string extra = TRY(read_at(file, file_size, offset + 46 + name_length, extra_length));
    entries.push_back({std::move(name), local_header_offset(h, extra)});
    // The entry's comment is not read but must be stepped over. A 10-byte name, 28 extra bytes and
    // no comment put the next record 84 bytes on.
    offset += 46ull + name_length + extra_length + u16(h + 32);
  }
  return entries;
}

std::optional<uint64_t> stored_data_offset(File& file, uint64_t file_size, uint64_t local_header) {
  auto header = read_at(file, file_size, local_header, kLocalHeaderSize);
  if (!header) return std::nullopt;
  auto* h = reinterpret_cast<const unsigned char*>(header->data());
  if (u32(h) != kLocalSignature) return std::nullopt;
  // The lengths come from the local header, since its extra field may differ from the directory's.
  // A header at 1000 with an 8-byte name and 4 extra bytes gives 1042. The result is not compared
  // with the file size here; the caller does that.
  return local_header + kLocalHeaderSize + u16(h + 26) + u16(h + 28);
}

}  // namespace ulvara
