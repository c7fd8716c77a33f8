/*
 * Walks a PE image from the DOS header through the PE and optional headers and the section table
 * to the import descriptors, and collects the DLL name each one points to. PeReader::parse sets
 * the order: sections_ and headers_size_ must be filled before map can turn an RVA into a file
 * offset. The parser's reads go through PeReader::read, which checks the range first, as
 * ByteSource expects. The first failure ends the parse, and names gathered by then are dropped.
 */
#include "install/pe_imports.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "platform/utf8.h"

namespace ulvara {
namespace {

using Parse = std::unexpected<PeParseError>;

Parse format_error(std::string text) { return Parse(PeParseError{false, std::move(text)}); }

// The casts matter where char is signed: a byte of 0x80 or more would otherwise extend its sign
// over the upper bits. Bytes 0B 02 give 0x20B.
uint16_t u16(const char* p) {
  return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8));
}
uint32_t u32(const char* p) { return u16(p) | (static_cast<uint32_t>(u16(p + 2)) << 16); }

struct Section {
  uint32_t virtual_address;
  uint32_t virtual_size;
  uint32_t raw_size;
  uint32_t raw_offset;
};

// A place in the file: where an RVA's bytes start and how many of them the file holds.
struct Mapped {
  uint64_t offset;
  uint64_t available;
};

class PeReader {
 public:
  explicit PeReader(ByteSource& bytes) : bytes_(bytes) {}

  // Reads `length` bytes at `offset`, or fails when any of them lies past the end of the file.
  std::expected<void, PeParseError> read(uint64_t offset, char* out, size_t length, std::string_view what) {
    // Written as a subtraction because offset + length could wrap; the first test keeps the
    // subtraction itself from going below 0.
    if (offset > bytes_.size() || length > bytes_.size() - offset)
      return format_error(fmt::format("the {} lies past the end of the file", what));
    if (auto r = bytes_.read_exact(offset, out, length); !r)
      return Parse(PeParseError{true, r.error().message()});
    return {};
  }

  std::expected<Mapped, PeParseError> map(uint32_t rva, std::string_view what) const {
    for (const auto& s : sections_) {
      // The larger size claims the section's whole range, so an RVA in the part that exists only
      // in memory is refused below instead of being looked for elsewhere. At virtual address
      // 0x1000 with virtual size 0x3000 and raw size 0x200, RVA 0x1100 has 0x100 bytes available,
      // and 0x1300 is not stored.
      uint64_t span = std::max(s.virtual_size, s.raw_size);
      if (rva < s.virtual_address || rva - s.virtual_address >= span) continue;
      uint64_t delta = rva - s.virtual_address;
      if (delta >= s.raw_size) return format_error(fmt::format("the {} is not stored in the file", what));
      uint64_t offset = static_cast<uint64_t>(s.raw_offset) + delta;
      if (offset >= bytes_.size()) return format_error(fmt::format("the {} lies past the end of the file", what));
      return Mapped{offset, std::min<uint64_t>(s.raw_size - delta, bytes_.size() - offset)};
    }
    // The headers are mapped at their own file offsets, so an RVA that no section claims is used
    // as the offset when it lies below headers_size_.
    uint64_t headers = std::min<uint64_t>(headers_size_, bytes_.size());
    if (rva < headers) return Mapped{rva, headers - rva};
    return format_error(fmt::format("the {} lies outside every section", what));
  }

  std::expected<std::vector<std::string>, PeParseError> parse() {
    std::array<char, 64> dos;
    if (bytes_.size() < dos.size()) return format_error("the file is too small to be a Windows executable");
    if (auto r = read(0, dos.data(), dos.size(), "DOS header"); !r) return std::unexpected(r.error());
    if (dos[0] != 'M' || dos[1] != 'Z') return format_error("the file has no MZ signature");
    uint64_t pe_offset = u32(&dos[0x3C]);

    std::array<char, 24> coff;
    if (auto r = read(pe_offset, coff.data(), coff.size(), "PE header"); !r) return std::unexpected(r.error());
    if (std::memcmp(coff.data(), "PE\0\0", 4) != 0) return format_error("the file has no PE signature");
    uint16_t section_count = u16(&coff[6]);
    uint16_t optional_size = u16(&coff[20]);
    uint64_t optional_offset = pe_offset + coff.size();

    std::array<char, 240> optional{};
    // At most 240 bytes are kept, while optional_size, as stated in the file, still decides where
    // the section table starts.
    size_t optional_read = std::min<size_t>(optional_size, optional.size());
    if (optional_read < 2) return format_error("the optional header is missing");
    if (auto r = read(optional_offset, optional.data(), optional_read, "optional header"); !r)
      return std::unexpected(r.error());
    uint16_t magic = u16(optional.data());
    size_t count_at, directories_at;
    if (magic == 0x10b) {
      count_at = 92, directories_at = 96;  // PE32
    } else if (magic == 0x20b) {
      count_at = 108, directories_at = 112;  // PE32+
    } else {
      return format_error(fmt::format("unknown optional header magic 0x{:x}", magic));
    }
    // The field ends at byte 64; in a shorter header headers_size_ stays 0 and no RVA maps into
    // the headers.
    if (optional_read >= 64) headers_size_ = u32(&optional[60]);
    size_t import_entry = directories_at + 8;  // the second data directory
    // A missing entry means no imports, which is a valid result. PE32+ needs 120 + 8 = 128 bytes
    // here, PE32 104 + 8 = 112.
    if (optional_read < import_entry + 8 || u32(&optional[count_at]) < 2) return std::vector<std::string>{};
    uint32_t import_rva = u32(&optional[import_entry]);

    // Read before import_rva is tested, so a section table that is cut off is refused even when
    // the import RVA is 0.
    if (auto r = read_sections(optional_offset + optional_size, section_count); !r) return std::unexpected(r.error());
    if (import_rva == 0) return std::vector<std::string>{};
    return read_descriptors(import_rva);
  }

 private:
  std::expected<void, PeParseError> read_sections(uint64_t offset, uint16_t count) {
    sections_.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
      std::array<char, 40> header;
      if (auto r = read(offset + 40ull * i, header.data(), header.size(), "section table"); !r) return r;
      // In the member order of Section, not of the file: the virtual address at 12 comes before
      // the virtual size at 8.
      sections_.push_back({u32(&header[12]), u32(&header[8]), u32(&header[16]), u32(&header[20])});
    }
    return {};
  }

  std::expected<std::vector<std::string>, PeParseError> read_descriptors(uint32_t table_rva) {
    std::vector<std::string> names;
    for (size_t i = 0;; ++i) {
      // Indexes stop at 4095, so the closing entry must be among the first 4096 and at most 4095
      // names come back.
      if (i == kMaxImportDescriptors) return format_error("the import table has no end");
      // Computed in 64 bits, so that a table running over the top of the address range is refused
      // and does not wrap to a low RVA.
      uint64_t rva = static_cast<uint64_t>(table_rva) + 20ull * i;
      if (rva > UINT32_MAX) return format_error("the import table lies outside every section");
      auto place = map(static_cast<uint32_t>(rva), "import table");
      if (!place) return std::unexpected(place.error());
      if (place->available < 20) return format_error("the import table is cut short");
      std::array<char, 20> descriptor;
      if (auto r = read(place->offset, descriptor.data(), descriptor.size(), "import table"); !r)
        return std::unexpected(r.error());
      uint32_t name_rva = u32(&descriptor[12]);
      uint32_t first_thunk = u32(&descriptor[16]);
      // The loader stops at the first entry without a name or without an address table.
      if (name_rva == 0 || first_thunk == 0) return names;
      auto name = read_name(name_rva);
      if (!name) return std::unexpected(name.error());
      names.push_back(std::move(*name));
    }
  }

  std::expected<std::string, PeParseError> read_name(uint32_t rva) {
    auto place = map(rva, "imported DLL name");
    if (!place) return std::unexpected(place.error());
    // The closing zero has to fit too, so the longest name is 255 bytes.
    std::array<char, kMaxImportNameBytes> text;
    size_t length = static_cast<size_t>(std::min<uint64_t>(place->available, text.size()));
    if (auto r = read(place->offset, text.data(), length, "imported DLL name"); !r) return std::unexpected(r.error());
    auto end = std::find(text.begin(), text.begin() + length, '\0');
    if (end == text.begin() + length) return format_error("an imported DLL name has no end");
    return utf8_lossy(std::string_view(text.data(), static_cast<size_t>(end - text.begin())));
  }

  ByteSource& bytes_;
  std::vector<Section> sections_;
  uint32_t headers_size_ = 0;
};

}  // namespace

SysStatus FileBytes::read_exact(uint64_t offset, char* out, size_t length) {
  // read_at may return fewer bytes than asked, so the loop advances by what came. Zero bytes means
  // the file ended before the range was filled, and failing there prevents an endless loop.
  while (length > 0) {
    auto n = file_.read_at(out, length, offset);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(SystemError::text("failed to fill whole buffer"));
    out += *n;
    offset += *n;
    length -= *n;
  }
  return {};
}

SysStatus MemoryBytes::read_exact(uint64_t offset, char* out, size_t length) {
  std::memcpy(out, bytes_.data() + offset, length);
  return {};
}

std::expected<std::vector<std::string>, PeParseError> read_pe_import_names(ByteSource& bytes) {
  return PeReader(bytes).parse();
}

}  // namespace ulvara
