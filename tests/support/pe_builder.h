// Builds small Windows executables (PE32 or PE32+) with an import table, for tests of the
// parser and the DLL check; each knob breaks one thing the parser must catch.
//
//   PeFixture pe{.imports = {"KERNEL32.dll", "helper.dll"}};
//   write_file(folder / "game.exe", pe.build());
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulvara::testing {

struct PeFixture {
  std::vector<std::string> imports;
  bool pe32_plus = true;
  uint32_t pe_header_offset = 0x80;
  uint32_t rva_and_sizes = 16;
  std::optional<uint32_t> import_rva;       // instead of the section's start
  std::optional<uint32_t> section_offset;   // instead of 0x200
  bool terminate_table = true;              // a zeroed descriptor after the last
  bool terminate_last_name = true;          // the last name's NUL
  size_t repeat_descriptors = 0;            // extra descriptors naming the first DLL

  std::string build() const;
};

}  // namespace ulvara::testing
