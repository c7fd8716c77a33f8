// Builds ZIP archives byte by byte for tests, including the malformed ones no archiver makes:
// names with NUL or "..", lying sizes and CRCs, link attributes, sizes past 4 GiB (zip64).
//
//   ZipBuilder zip;
//   zip.add_file("bin/game.exe", "MZ...");
//   zip.add({.name = "../evil.dll", .data = "x"});
//   write_file(folder / "p.zip", zip.build());
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulvara::testing {

struct ZipFixtureEntry {
  std::string name;
  std::string data;
  bool deflate = false;
  std::optional<uint64_t> declared_size;  // instead of data's length
  std::optional<uint32_t> crc;            // instead of data's CRC-32
  uint8_t host = 3;                       // 3 = Unix, 0 = MS-DOS/Windows
  uint32_t external_attributes = 0100644u << 16;
  bool zip64_offset = false;              // the directory gives the local header's place in zip64 form
  bool utf8_name = true;                  // the name flagged as UTF-8
};

class ZipBuilder {
 public:
  ZipBuilder& add(ZipFixtureEntry entry);
  ZipBuilder& add_file(std::string name, std::string data);
  ZipBuilder& add_folder(std::string name);  // name should end with "/"
  std::string build() const;

 private:
  std::vector<ZipFixtureEntry> entries_;
};

uint32_t crc32_of(std::string_view data);

}  // namespace ulvara::testing
