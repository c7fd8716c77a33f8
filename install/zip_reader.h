// Reading a game package: a ZIP archive read through an open `File` (so the package that was
// hashed is the one that is checked and extracted), over libzip.
//
//   auto archive = TRY(ZipArchive::open(file));
//   ZipEntry entry = TRY(archive.entry(0));
//   auto data = TRY(archive.open_entry(0));
//   size_t n = TRY(data.read(buffer, sizeof buffer));
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/expected.h"
#include "install/zip_raw_names.h"
#include "platform/file_system.h"

struct zip;
struct zip_file;
struct zip_error;

namespace ulvara {

// The display text of a ZIP reader failure.
std::string zip_error_text(const zip_error& error);
std::string zip_error_text(int libzip_code, int system_code = 0);

// Texts of archive faults found by our own checks, in the reader's forms.
std::string invalid_zip_text(std::string_view reason);

inline constexpr uint8_t kZipHostUnix = 3;

struct ZipEntry {
  std::string name;                          // as stored
  std::optional<std::string> confined_name;  // see confined_entry_name
  bool is_folder = false;
  uint64_t size = 0;  // the uncompressed size the archive declares
  uint32_t crc = 0;   // the CRC-32 the archive declares
  uint8_t host = 0;   // the system that made the entry
  uint32_t external_attributes = 0;

  // Unix file mode (upper 16 bits of the attributes) when a Unix system made the entry.
  std::optional<uint32_t> unix_mode() const;
  bool is_symbolic_link() const;
};

// The decompressed data of one entry: through the ZIP library, or for a stored entry straight
// from the archive's file.
class ZipEntryData {
 public:
  ZipEntryData(ZipEntryData&& other) noexcept;
  ZipEntryData& operator=(ZipEntryData&&) = delete;
  ~ZipEntryData();
  Result<size_t> read(void* buffer, size_t size);  // 0 at the end of the data
  bool is_stored() const { return file_ == nullptr; }  // read straight from the archive's file

 private:
  friend class ZipArchive;
  explicit ZipEntryData(zip_file* file) : file_(file) {}
  ZipEntryData(File& archive_file, uint64_t offset, uint64_t size)
      : file_(nullptr), archive_file_(&archive_file), offset_(offset), left_(size) {}
  zip_file* file_;
  File* archive_file_ = nullptr;
  uint64_t offset_ = 0;
  uint64_t left_ = 0;
};

class ZipArchive {
 public:
  // Reads the archive's directory from `file`, which must outlive the archive.
  static Result<ZipArchive> open(File& file);

  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) = delete;
  ~ZipArchive();

  uint64_t entry_count() const;
  Result<ZipEntry> entry(uint64_t index);
  // The entry's data; a stored entry's is read as it lies in the file, not checked against its
  // CRC here (the reader sums it).
  Result<ZipEntryData> open_entry(uint64_t index);

 private:
  struct Source;
  ZipArchive(std::unique_ptr<Source> source, zip* archive);
  // The archive read through `source`; null with `error` set when the library refuses it.
  static zip* open_archive(Source& source, int flags, zip_error* error);
  std::unique_ptr<Source> source_;
  zip* archive_;
  std::vector<RawDirectoryEntry> raw_entries_;  // as the directory stores them
};

}  // namespace ulvara
