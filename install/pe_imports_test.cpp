/*
 * Builds small PE images with PeFixture, parses them from memory and compares the names or the
 * exact failure text. The valid and the refused images are tables of cases, and a last test cuts
 * one good image at each shorter length. Comparing the text, and not just the failure, shows which
 * check refused the file.
 */
#include "install/pe_imports.h"

#include <gtest/gtest.h>

#include "tests/support/pe_builder.h"

namespace ulvara {
namespace {

using testing::PeFixture;

// The source only views `bytes`, which must live until the parser returns; the names are strings
// of their own, so a temporary may be passed.
std::expected<std::vector<std::string>, PeParseError> parse(const std::string& bytes) {
  MemoryBytes source(bytes);
  return read_pe_import_names(source);
}

TEST(PeImports, ReadsTheImportTableInOrder) {
  struct Case {
    const char* what;
    PeFixture pe;
    std::vector<std::string> names;
  };
  // An entry count of 1 leaves out the second data directory and an import RVA of 0 leaves it
  // empty; both mean no imports, not a failure. Repeated names are kept.
  const Case cases[] = {
      {"PE32+", {.imports = {"KERNEL32.dll", "msvcrt.dll", "helper.dll"}}, {"KERNEL32.dll", "msvcrt.dll", "helper.dll"}},
      {"PE32", {.imports = {"USER32.dll"}, .pe32_plus = false}, {"USER32.dll"}},
      {"no imports", {.imports = {}}, {}},
      {"no import directory entry", {.imports = {"a.dll"}, .rva_and_sizes = 1}, {}},
      {"import directory empty", {.imports = {"a.dll"}, .import_rva = 0}, {}},
      {"same DLL twice", {.imports = {"a.dll"}, .repeat_descriptors = 1}, {"a.dll", "a.dll"}},
  };
  for (const auto& c : cases) {
    auto names = parse(c.pe.build());
    ASSERT_TRUE(names) << c.what << ": " << names.error().text;
    EXPECT_EQ(*names, c.names) << c.what;
  }
}

TEST(PeImports, RefusesMalformedFiles) {
  const std::string good = PeFixture{.imports = {"KERNEL32.dll"}}.build();
  std::string no_mz = good;
  no_mz[0] = 'X';
  std::string no_pe = good;
  // The PE header of this image starts at 0x80, so 0x81 is the E of its signature.
  no_pe[0x81] = 'X';
  std::string bad_magic = good;
  // The optional header follows the 24 bytes of signature and file header. It begins with 0x20B,
  // low byte first, so 0x33 makes it 0x233.
  bad_magic[0x80 + 24] = 0x33;
  struct Case {
    const char* what;
    std::string bytes;
    const char* text;
  };
  const Case cases[] = {
      {"empty", "", "the file is too small to be a Windows executable"},
      {"tiny", "MZ", "the file is too small to be a Windows executable"},
      {"no MZ", no_mz, "the file has no MZ signature"},
      {"no PE", no_pe, "the file has no PE signature"},
      {"unknown magic", bad_magic, "unknown optional header magic 0x233"},
      {"PE header past the end", PeFixture{.imports = {"a.dll"}, .pe_header_offset = 0xFFFFFFF0}.build(),
       "the PE header lies past the end of the file"},
      {"cut in the headers", good.substr(0, 0x100), "the optional header lies past the end of the file"},
      {"section past the end", PeFixture{.imports = {"a.dll"}, .section_offset = 0x7FFFFFFF}.build(),
       "the import table lies past the end of the file"},
      {"import table outside sections", PeFixture{.imports = {"a.dll"}, .import_rva = 0x9000}.build(),
       "the import table lies outside every section"},
      {"name without end", PeFixture{.imports = {"a.dll"}, .terminate_last_name = false}.build(),
       "an imported DLL name has no end"},
      {"table without end", PeFixture{.imports = {"a.dll"}, .import_rva = 0x1000 + 40}.build(),
       "the import table is cut short"},
      {"name outside sections", PeFixture{.imports = {}, .terminate_table = false}.build(),
       "the imported DLL name lies outside every section"},
      {"endless table", PeFixture{.imports = {"a.dll"}, .repeat_descriptors = kMaxImportDescriptors}.build(),
       "the import table has no end"},
  };
  for (const auto& c : cases) {
    auto names = parse(c.bytes);
    ASSERT_FALSE(names) << c.what;
    // MemoryBytes reports no read errors, so each refusal must be put down to the contents.
    EXPECT_FALSE(names.error().read_failed) << c.what;
    EXPECT_EQ(names.error().text, c.text) << c.what;
  }
}

TEST(PeImports, CutsAtEveryLengthNeverReadPastTheEnd) {
  // Every prefix of a valid image either parses or fails with a text; none reads out of bounds.
  const std::string good = PeFixture{.imports = {"KERNEL32.dll", "msvcrt.dll"}}.build();
  for (size_t length = 0; length < good.size(); ++length) {
    auto names = parse(good.substr(0, length));
    // A cut behind the last byte the parser needs still parses, so success is allowed and only a
    // failure is looked at.
    if (!names) {
      EXPECT_FALSE(names.error().text.empty()) << length;
    }
  }
}

}  // namespace
}  // namespace ulvara
