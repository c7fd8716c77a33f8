/*
 * Collects entries in order and writes them out as a ZIP archive in one pass. For each entry
 * build() appends a local header and data to the output and a matching record to a separate
 * directory buffer, which goes after the last entry, followed by the end record. Overridden sizes
 * and CRCs change only the headers, never the stored bytes.
 */
#include "tests/support/zip_builder.h"

#include <zlib.h>

#include <stdexcept>

namespace ulvara::testing {
namespace {

// In a 32-bit size or offset field this value says that the real number is in the zip64 extra
// field.
constexpr uint32_t kFull32 = 0xFFFFFFFFu;

void put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, and put16 puts the low byte first, so 0x04034b50 comes out as 50 4b 03 04, the
// "PK" signature.
void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put64(std::string& out, uint64_t v) {
  put32(out, static_cast<uint32_t>(v));
  put32(out, static_cast<uint32_t>(v >> 32));
}

std::string raw_deflate(const std::string& data) {
  z_stream z{};
  // Negative window bits give a bare deflate stream; ZIP has no place for the zlib header and
  // checksum.
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // One call must finish the stream, which is why the buffer is sized from deflateBound().
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

uint32_t crc32_of(std::string_view data) {
  return static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

ZipBuilder& ZipBuilder::add(ZipFixtureEntry entry) {
  entries_.push_back(std::move(entry));
  return *this;
}

ZipBuilder& ZipBuilder::add_file(std::string name, std::string data) {
  return add({.name = std::move(name), .data = std::move(data)});
}

ZipBuilder& ZipBuilder::add_folder(std::string name) {
  // The Unix mode sits in the upper 16 bits: a directory with permissions 0755.
  return add({.name = std::move(name), .external_attributes = 040755u << 16});
}

std::string ZipBuilder::build() const {
  std::string out;
  std::string central;
  for (const auto& e : entries_) {
    std::string stored = e.deflate ? raw_deflate(e.data) : e.data;
    uint64_t size = e.declared_size.value_or(e.data.size());
    uint32_t crc = e.crc.value_or(crc32_of(e.data));
    // Only the declared uncompressed size decides this. 0xFFFFFFFF itself already needs zip64,
    // since the plain field would read as the marker. One byte of data declared as 5 GiB gets
    // zip64 headers but still stores one byte.
    bool zip64 = size >= kFull32;
    uint16_t method = e.deflate ? 8 : 0;
    uint16_t needed = zip64 ? 45 : 20;
    // Taken before anything of this entry is appended, so it points at the local header's
    // signature.
    uint64_t offset = out.size();

    // The same zip64 sizes field in the local header and in the central directory.
    std::string extra;
    if (zip64) {
      put16(extra, 1);
      put16(extra, 16);
      put64(extra, size);
      put64(extra, stored.size());
    }
    // The directory's zip64 field holds the local header's place after the sizes, when asked.
    std::string central_extra = extra;
    if (e.zip64_offset) {
      central_extra.clear();
      put16(central_extra, 1);
      // The length counts 8-byte values: 24 for two sizes and the offset, 8 for the offset alone.
      // Only values whose 32-bit field holds the marker may appear here, in this order.
      put16(central_extra, zip64 ? 24 : 8);
      if (zip64) {
        put64(central_extra, size);
        put64(central_extra, stored.size());
      }
      put64(central_extra, offset);
    }
    put32(out, 0x04034b50);
    put16(out, needed);
    put16(out, e.utf8_name ? 0x0800 : 0);  // names are UTF-8, or of the archiver's code page
    put16(out, method);
    put16(out, 0);       // time
    put16(out, 0x21);    // date: 1980-01-01
    put32(out, crc);
    put32(out, zip64 ? kFull32 : static_cast<uint32_t>(stored.size()));
    put32(out, zip64 ? kFull32 : static_cast<uint32_t>(size));
    put16(out, static_cast<uint32_t>(e.name.size()));
    put16(out, static_cast<uint32_t>(extra.size()));
    out += e.name;
    out += extra;
    out += stored;

    put32(central, 0x02014b50);
    // The high byte is the host, which tells a reader how to take the external attributes; host 3
    // gives 0x033F.
    put16(central, (static_cast<uint32_t>(e.host) << 8) | 63);
    put16(central, needed);
    put16(central, e.utf8_name ? 0x0800 : 0);
    put16(central, method);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, zip64 ? kFull32 : static_cast<uint32_t>(stored.size()));
    put32(central, zip64 ? kFull32 : static_cast<uint32_t>(size));
    put16(central, static_cast<uint32_t>(e.name.size()));
    put16(central, static_cast<uint32_t>(central_extra.size()));
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, e.external_attributes);
    put32(central, e.zip64_offset ? kFull32 : static_cast<uint32_t>(offset));
    central += e.name;
    central += central_extra;
  }
  // Must be read before the directory is appended, as the end record needs the directory's start.
  uint64_t central_offset = out.size();
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // The count is written twice, for this disk and for the whole archive. It has 16 bits, and the
  // directory's size and offset have 32, with no zip64 end record to extend them. With no entries
  // the result is just this 22-byte record.
  put16(out, static_cast<uint32_t>(entries_.size()));
  put16(out, static_cast<uint32_t>(entries_.size()));
  put32(out, static_cast<uint32_t>(central.size()));
  put32(out, static_cast<uint32_t>(central_offset));
  put16(out, 0);
  return out;
}

}  // namespace ulvara::testing
