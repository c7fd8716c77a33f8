/*
 * Builds an executable image as bytes: 0x200 bytes of headers, then one section with the import
 * descriptors and the DLL names behind them. The offset knobs change only the numbers written in
 * the headers, not where the parts really lie, so a test can make the two disagree.
 */
#include "tests/support/pe_builder.h"

#include <cstring>

namespace ulvara::testing {
namespace {

// Low byte first, as PE fields are stored; the bytes must exist already, since nothing here grows
// the string.
void put16(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, size_t at, uint32_t v) {
  put16(s, at, v & 0xFFFF);
  put16(s, at + 2, v >> 16);
}

}  // namespace

std::string PeFixture::build() const {
  constexpr uint32_t kSectionRva = 0x1000;
  constexpr uint32_t kHeadersSize = 0x200;
  const uint32_t raw_offset = section_offset.value_or(kHeadersSize);

  // Section data: descriptors, then the names.
  std::vector<std::string> names = imports;
  // Needs at least one import: at(0) throws on an empty list.
  for (size_t i = 0; i < repeat_descriptors; ++i) names.push_back(imports.at(0));
  size_t descriptors = names.size() + (terminate_table ? 1 : 0);
  std::string data(descriptors * 20, '\0');
  for (size_t i = 0; i < names.size(); ++i) {
    // Names follow the whole table: two imports and a terminator take 60 bytes, so the first name
    // is at 0x103C.
    uint32_t name_rva = kSectionRva + static_cast<uint32_t>(data.size());
    put32(data, i * 20 + 12, name_rva);
    put32(data, i * 20 + 16, kSectionRva);  // any non-zero address table
    data += names[i];
    if (i + 1 < names.size() || terminate_last_name) data += '\0';
  }
  // The section would be empty here; these bytes give it one non-zero descriptor with no
  // terminator after it.
  if (!terminate_table && imports.empty()) data.assign(20, '\x01');

  std::string image(kHeadersSize, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  put32(image, 0x3C, pe_header_offset);
  size_t pe = 0x80;
  std::memcpy(&image[pe], "PE\0\0", 4);
  uint16_t optional_size = pe32_plus ? 240 : 224;
  put16(image, pe + 4, pe32_plus ? 0x8664 : 0x14c);
  put16(image, pe + 6, 1);  // one section
  put16(image, pe + 20, optional_size);
  size_t opt = pe + 24;
  put16(image, opt, pe32_plus ? 0x20b : 0x10b);
  put32(image, opt + 60, kHeadersSize);
  size_t count_at = pe32_plus ? 108 : 92;
  put32(image, opt + count_at, rva_and_sizes);
  // The 4 skips the count and the 8 the export entry, as imports are the second directory.
  put32(image, opt + count_at + 4 + 8, import_rva.value_or(kSectionRva));
  put32(image, opt + count_at + 4 + 12, static_cast<uint32_t>(descriptors * 20));
  size_t section = opt + optional_size;
  std::memcpy(&image[section], ".idata\0\0", 8);
  put32(image, section + 8, static_cast<uint32_t>(data.size()));
  put32(image, section + 12, kSectionRva);
  put32(image, section + 16, static_cast<uint32_t>(data.size()));
  put32(image, section + 20, raw_offset);
  return image + data;
}

}  // namespace ulvara::testing
