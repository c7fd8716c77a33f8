// The DLL names of a Windows executable's import table, in table order, by our own parser.
// Every offset and length read from the file is checked against the file's size, and the
// file is read piece by piece (a few hundred bytes), never whole.
//
//   FileBytes bytes(*file, size);
//   auto names = read_pe_import_names(bytes);   // {"KERNEL32.dll", "msvcrt.dll"}
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"
#include "platform/file_system.h"

namespace ulvara {

// Random access to the bytes being parsed.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // Fills `out` from `offset`; the caller has checked that the range lies in the file.
  virtual SysStatus read_exact(uint64_t offset, char* out, size_t length) = 0;
};

class FileBytes final : public ByteSource {
 public:
  FileBytes(File& file, uint64_t size) : file_(file), size_(size) {}
  uint64_t size() const override { return size_; }
  SysStatus read_exact(uint64_t offset, char* out, size_t length) override;

 private:
  File& file_;
  uint64_t size_;
};

class MemoryBytes final : public ByteSource {
 public:
  explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  SysStatus read_exact(uint64_t offset, char* out, size_t length) override;

 private:
  std::string_view bytes_;
};

struct PeParseError {
  bool read_failed = false;  // the file could not be read, as opposed to holding no valid image
  std::string text;
};

inline constexpr size_t kMaxImportDescriptors = 4096;
inline constexpr size_t kMaxImportNameBytes = 256;

std::expected<std::vector<std::string>, PeParseError> read_pe_import_names(ByteSource& bytes);

}  // namespace ulvara
