/*
 * Runs the unpacking of a package from zip bytes to the chosen executable on a real temporary
 * folder. Tests describe entries to a ZipBuilder, which can also be told to lie about sizes,
 * checksums and attributes; the fixture writes the archive to disk, opens it and extracts it into
 * a staging folder. The results are then read back from disk, along with what a refused package
 * left behind. Extraction insists on creating the staging folder itself, so a test that extracts
 * again after files were written removes the game folder first.
 */
#include "install/extract_package.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "install/package_checks.h"
#include "tests/support/app_fixture.h"
#include "tests/support/zip_builder.h"

namespace ulvara {
namespace {

using testing::AppFixture;
using testing::ZipBuilder;
using testing::ZipFixtureEntry;

constexpr const char* kUnsafe = "The package contains an unsafe file path.";
constexpr const char* kLink = "The package contains an unsupported symbolic link.";
constexpr const char* kTooLarge = "The extracted game is larger than the 30 GB installation limit.";
constexpr const char* kTooMany = "This package contains too many files.";

class ExtractPackage : public ::testing::Test {
 protected:
  AppFixture fixture;
  Path package = fixture.home / "package.zip";
  Path game_folder = fixture.home / "games" / "star-run";
  // Neither this folder nor its parent exists at the start of a test. Extraction creates both, so
  // anything found below the game folder was put there by it.
  Path staging = game_folder / ".1.0.installing-1-2";

  // The result's error may come from opening the archive as well as from extracting it, so tests
  // of either kind can use this. The file stays open until the extraction has finished, because
  // entries are read from it on demand.
  Result<Path> extract(const ZipBuilder& zip, std::optional<std::string> declared = std::nullopt) {
    testing::write_file(package, zip.build());
    auto file = fixture.fs.open(package, OpenMode::read);
    if (!file) return fail(file.error().message());
    auto archive = TRY(ZipArchive::open(**file));
    return extract_package(fixture.fs, archive, staging, declared);
  }

  // Stops after the check of the archive's directory and returns the summed size. This lets a test
  // declare gigabytes without having the data or the disk space.
  Result<uint64_t> check(const ZipBuilder& zip) {
    testing::write_file(package, zip.build());
    auto file = fixture.fs.open(package, OpenMode::read);
    if (!file) return fail(file.error().message());
    auto archive = TRY(ZipArchive::open(**file));
    return check_package_entries(archive);
  }

  // Everything below the game folder, as relative paths.
  std::vector<std::string> written() const {
    std::vector<std::string> found;
    // With an error code the iterator of a missing folder is the end iterator instead of an
    // exception, so a game folder that was never created gives an empty list.
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(game_folder, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
      found.push_back(std::filesystem::relative(it->path(), game_folder).string());
    // Directory iteration has no fixed order, so the list is sorted to be comparable.
    std::sort(found.begin(), found.end());
    return found;
  }
};

ZipBuilder with_game(ZipFixtureEntry extra) {
  ZipBuilder zip;
  zip.add_file("game.exe", "MZ");
  zip.add(std::move(extra));
  return zip;
}

TEST_F(ExtractPackage, RefusesBadEntriesBeforeWritingAnything) {
  struct Case {
    const char* what;
    ZipFixtureEntry entry;
    const char* message;
  };
  // The Unix mode sits in the upper 16 bits of the external attributes, hence the shifts. 0120000
  // is the type of a symbolic link; 0170000 sets all type bits, the link's among them, and is
  // refused as a link too. The name with a NUL needs its length of 13 spelled out, or the string
  // would end after game.exe.
  const Case cases[] = {
      {"climbs out", {.name = "../evil.dll", .data = "x"}, kUnsafe},
      {"climbs out after a folder", {.name = "bin/../../game.exe", .data = "x"}, kUnsafe},
      {"climbs out with backslashes", {.name = "..\\..\\evil.dll", .data = "x"}, kUnsafe},
      {"absolute", {.name = "/abs.exe", .data = "x"}, kUnsafe},
      {"root backslash", {.name = "\\abs.exe", .data = "x"}, kUnsafe},
      {"drive", {.name = "C:\\x.txt", .data = "x"}, kUnsafe},
      {"drive with slash", {.name = "C:/x.txt", .data = "x"}, kUnsafe},
      {"network share", {.name = "\\\\server\\share\\x", .data = "x"}, kUnsafe},
      {"NUL inside", {.name = std::string("game.exe\0.txt", 13), .data = "x"}, kUnsafe},
      {"link", {.name = "link", .data = "/etc/passwd", .external_attributes = 0120777u << 16}, kLink},
      {"link type with other bits", {.name = "l", .data = "x", .external_attributes = 0170000u << 16}, kLink},
      {"lying huge size", {.name = "big.pak", .data = "x", .declared_size = kMaxInstalledBytes + 1}, kTooLarge},
  };
  for (const auto& c : cases) {
    auto result = extract(with_game(c.entry));
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.message) << c.what;
    // Not even the staging folder may exist, because check_package_entries runs before
    // create_staging_folder. That is also why the cases can follow one another without cleaning
    // up.
    EXPECT_TRUE(written().empty()) << c.what;
    EXPECT_FALSE(std::filesystem::exists(fixture.home / "evil.dll")) << c.what;
  }
}

TEST_F(ExtractPackage, FailsOnDataThatContradictsTheDirectory) {
  struct Case {
    const char* what;
    ZipFixtureEntry entry;
  };
  // Small entries are copied block by block; large ones are read ahead on a second thread.
  const std::string small(100'000, 'a'), large(5 * 1024 * 1024 + 7, 'b');
  // The declared size, not the real one, picks the path in copy_entry_data. 3 MiB and 6 MiB both
  // lie above the 2 MiB threshold, so those deflated entries go through the second thread, while
  // the stored ones are copied in 64 KiB blocks whatever their size.
  const Case cases[] = {
      {"declared shorter, stored", {.name = "a.pak", .data = small, .declared_size = 10}},
      {"declared shorter, deflated", {.name = "a.pak", .data = small, .deflate = true, .declared_size = 10}},
      {"declared longer, deflated", {.name = "a.pak", .data = small, .deflate = true, .declared_size = 200'000}},
      {"wrong CRC, stored", {.name = "a.pak", .data = small, .crc = 1234}},
      {"wrong CRC, deflated", {.name = "a.pak", .data = small, .deflate = true, .crc = 1234}},
      {"large, declared shorter, stored", {.name = "a.pak", .data = large, .declared_size = 3 * 1024 * 1024}},
      {"large, declared shorter, deflated",
       {.name = "a.pak", .data = large, .deflate = true, .declared_size = 3 * 1024 * 1024}},
      {"large, declared longer, deflated",
       {.name = "a.pak", .data = large, .deflate = true, .declared_size = 6 * 1024 * 1024}},
      {"large, wrong CRC, stored", {.name = "a.pak", .data = large, .crc = 1234}},
      {"large, wrong CRC, deflated", {.name = "a.pak", .data = large, .deflate = true, .crc = 1234}},
  };
  for (const auto& c : cases) {
    // A failed extraction leaves its staging folder behind, and the next one would be refused for
    // that reason instead of the one under test.
    std::filesystem::remove_all(game_folder);
    auto result = extract(with_game(c.entry));
    ASSERT_FALSE(result) << c.what;
    // Only the prefix is compared, since the words after it depend on which contradiction is
    // noticed first.
    EXPECT_TRUE(result.error().starts_with("invalid Zip archive: ")) << c.what << ": " << result.error();
    // Never more than the declared size lands on disk.
    std::error_code ignored;
    auto size = std::filesystem::file_size(staging / "a.pak", ignored);
    // The file may be missing when the entry was refused before its creation, and then there is
    // nothing to measure. Otherwise the limit holds because a block longer than the rest of the
    // declared size is refused whole, before any of it is written.
    if (!ignored) {
      EXPECT_LE(size, c.entry.declared_size.value_or(c.entry.data.size())) << c.what;
    }
  }
}

TEST_F(ExtractPackage, RefusesWhatIsNotAZip) {
  std::string good = ZipBuilder().add_file("game.exe", "MZ").build();
  // A zip archive keeps its directory at the end, so the first half of a good one has lost it. The
  // empty file covers the case where there is nothing to search at all.
  for (const std::string& bytes : {std::string("not a zip at all"), good.substr(0, good.size() / 2), std::string()}) {
    testing::write_file(package, bytes);
    auto file = fixture.fs.open(package, OpenMode::read);
    ASSERT_TRUE(file);
    auto archive = ZipArchive::open(**file);
    ASSERT_FALSE(archive);
    EXPECT_TRUE(archive.error().starts_with("invalid Zip archive: ")) << archive.error();
  }
}

TEST_F(ExtractPackage, ANameGivenTwiceKeepsTheLaterEntrysData) {
  ZipBuilder zip;
  // The first data is the longer one on purpose: if the second were written over it without
  // cutting the file, the tail of the first would show after "MZ second".
  zip.add_file("game.exe", "MZ first, and longer than the second");
  zip.add_file("data/level.txt", "level");
  zip.add({.name = "game.exe", .data = "MZ second", .deflate = true});
  auto result = extract(zip);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, staging / "game.exe");
  EXPECT_EQ(testing::read_file(staging / "game.exe"), "MZ second");
  EXPECT_EQ(testing::read_file(staging / "data" / "level.txt"), "level");
}

TEST_F(ExtractPackage, ANameGivenTwiceIsStillCheckedForConsistency) {
  // The first entry's local header names another file than the central directory does: a
  // malformed archive whatever its names.
  ZipBuilder zip;
  zip.add_file("game.exe", "MZ first");
  zip.add_file("game.exe", "MZ second");
  std::string bytes = zip.build();
  // A local header has 30 fixed bytes before the name, so byte 30 is the name's first letter. This
  // assertion guards the offset: if the builder's layout changed, the next line would damage
  // something else and the test would pass for the wrong reason.
  ASSERT_EQ(bytes.substr(30, 8), "game.exe");  // the first local header's name
  bytes[30] = 'G';
  testing::write_file(package, bytes);
  auto file = fixture.fs.open(package, OpenMode::read);
  ASSERT_TRUE(file);
  // The fault has to surface on opening, although the later entry of the same name would be the
  // one kept.
  auto archive = ZipArchive::open(**file);
  ASSERT_FALSE(archive);
  EXPECT_TRUE(archive.error().starts_with("invalid Zip archive: ")) << archive.error();
}

TEST_F(ExtractPackage, EntryCountLimit) {
  ZipBuilder exactly;
  exactly.add_file("game.exe", "MZ");
  // With game.exe this makes 1 + 9,999 = 10,000 entries, the largest number accepted; the entry
  // added further down is number 10,001.
  for (int i = 1; i < 10'000; ++i) exactly.add_file("d/" + std::to_string(i), "");
  auto result = extract(exactly);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(std::filesystem::exists(staging / "d" / "9999"));

  // Without this the files of the first run would still be there, and the check that nothing was
  // written could not hold.
  std::filesystem::remove_all(game_folder);
  exactly.add_file("one-more", "");
  result = extract(exactly);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kTooMany);
  EXPECT_TRUE(written().empty());
}

TEST_F(ExtractPackage, SizeLimitCountsFilesOnly) {
  const uint64_t twenty_gib = 20ull << 30;
  struct Case {
    const char* what;
    std::vector<ZipFixtureEntry> entries;
    std::optional<uint64_t> total;  // nullopt: too large
  };
  // The declared sizes alone are summed. A folder entry adds nothing, so 40 GiB declared for
  // "dir/" beside the two bytes "xy" gives a total of 2. In the last case two sizes of 2^64 - 2
  // have a sum that no 64-bit number can hold, and the answer must still be that the package is
  // too large.
  const Case cases[] = {
      {"exactly the limit", {{.name = "a", .declared_size = kMaxInstalledBytes}}, kMaxInstalledBytes},
      {"one byte more", {{.name = "a", .declared_size = kMaxInstalledBytes}, {.name = "b", .data = "x"}}, std::nullopt},
      {"two of 20 GiB", {{.name = "a", .declared_size = twenty_gib}, {.name = "b", .declared_size = twenty_gib}}, std::nullopt},
      {"large folder entry", {{.name = "dir/", .declared_size = twenty_gib * 2}, {.name = "a", .data = "xy"}}, 2},
      {"saturating sum", {{.name = "a", .declared_size = ~0ull - 1}, {.name = "b", .declared_size = ~0ull - 1}}, std::nullopt},
  };
  for (const auto& c : cases) {
    ZipBuilder zip;
    for (const auto& e : c.entries) zip.add(e);
    auto total = check(zip);
    if (c.total) {
      ASSERT_TRUE(total) << c.what << ": " << total.error();
      EXPECT_EQ(*total, *c.total) << c.what;
    } else {
      ASSERT_FALSE(total) << c.what;
      EXPECT_EQ(total.error(), kTooLarge) << c.what;
    }
  }
}

TEST_F(ExtractPackage, FreeSpaceIsCheckedBeforeWriting) {
  fixture.fs.set_free_space(12'340'000'000);
  // The two bytes subtracted are the "MZ" of game.exe, so the package needs 12,360,000,000 bytes
  // in all. That prints as 12.4 GB, and the 12,340,000,000 available print as 12.3 GB.
  auto result = extract(with_game({.name = "data.pak", .data = "x", .declared_size = 12'360'000'000 - 2}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Not enough free space to install this game. It needs about 12.4 GB; 12.3 GB is available.");
  // Free space is asked of the staging folder, so that folder has to be created first. It is left
  // behind empty for the caller to remove.
  EXPECT_EQ(written(), std::vector<std::string>{staging.filename().string()});

  std::filesystem::remove_all(game_folder);
  // A reading that fails refuses the installation even though the package needs just three bytes:
  // unknown space is not taken for enough.
  fixture.fs.fail(testing::FsOp::free_space, EIO);
  result = extract(with_game({.name = "data.pak", .data = "x"}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Could not check installation space: Input/output error (os error 5)");
}

TEST_F(ExtractPackage, WritesFilesFoldersAndOnlyExecuteBits) {
  ZipBuilder zip;
  zip.add_folder("empty/");
  // A backslash separates folders here, so the file lands in bin. The mode 0104755 is a regular
  // file with setuid and 0755; 0106775 further down adds setgid. Host 0 marks an entry not made on
  // Unix, whose upper attribute bits are therefore not read as a mode, even where they look like a
  // link's.
  zip.add({.name = "bin\\game.exe", .data = "MZ game", .deflate = true, .external_attributes = 0104755u << 16});
  zip.add({.name = "a/../readme.txt", .data = "first"});
  zip.add({.name = "readme.txt", .data = "second"});  // named twice: the later entry wins
  zip.add({.name = "windows.dll", .data = "dll", .host = 0, .external_attributes = 0120777u << 16});
  zip.add({.name = "tool.sh", .data = "#!/bin/sh", .external_attributes = 0106775u << 16});
  auto result = extract(zip);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, staging / "bin" / "game.exe");
  EXPECT_EQ(testing::read_file(staging / "bin" / "game.exe"), "MZ game");
  EXPECT_EQ(testing::read_file(staging / "readme.txt"), "second");
  EXPECT_EQ(testing::read_file(staging / "windows.dll"), "dll");  // a link only when Unix made it
  EXPECT_TRUE(std::filesystem::is_directory(staging / "empty"));

  struct stat st;
  ASSERT_EQ(::stat((staging / "bin" / "game.exe").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0111u);
  // 07000 covers setuid, setgid and sticky, which must be gone although the entry asked for
  // setuid. The execute bits checked above are added to the mode the new file already had.
  EXPECT_EQ(st.st_mode & 07000, 0u);
  ASSERT_EQ(::stat((staging / "tool.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07000, 0u);
  ASSERT_EQ(::stat((staging / "readme.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u);
}

TEST_F(ExtractPackage, LargeEntriesAreWrittenWhole) {
  // The odd 123 bytes make the last block a partial one, so a reader that handled whole blocks
  // alone would lose the end.
  std::string data(7 * 1024 * 1024 + 123, '\0');
  // i * 17 alone repeats after 256 bytes and would make the 1 MiB blocks identical. Adding i /
  // 5000 shifts the pattern along the file, so blocks that were swapped or written twice show up
  // in the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 17 + i / 5000);
  // The two runs take the two paths through copy_entry_data: stored data is copied in small blocks
  // on one thread, deflated data of this size is inflated on a second thread while the previous
  // block is written.
  for (bool deflate : {false, true}) {
    std::filesystem::remove_all(game_folder);
    auto result = extract(with_game({.name = "data/a.pak", .data = data, .deflate = deflate}));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(testing::read_file(staging / "data" / "a.pak"), data) << (deflate ? "deflated" : "stored");
  }
}

// A stored entry is read straight from the package at the place its local header gives, which
// the directory may give in its zip64 form; the data is the entry's whichever way it is found.
TEST_F(ExtractPackage, StoredEntriesAreReadWholeWhereverTheDirectoryPlacesThem) {
  std::string data(3 * 1024 * 1024 + 5, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + i / 7000);
  for (bool zip64_offset : {false, true}) {
    std::filesystem::remove_all(game_folder);
    ZipBuilder zip;
    // With several entries the later ones start beyond the beginning of the archive, so an offset
    // that was ignored or misread would deliver other bytes than the entry's own.
    zip.add({.name = "game.exe", .data = "MZ", .zip64_offset = zip64_offset});
    zip.add({.name = "data/small.txt", .data = "small", .zip64_offset = zip64_offset});
    zip.add({.name = "data/a.pak", .data = data, .zip64_offset = zip64_offset});
    auto result = extract(zip);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(testing::read_file(staging / "data" / "a.pak"), data) << zip64_offset;
    EXPECT_EQ(testing::read_file(staging / "data" / "small.txt"), "small") << zip64_offset;
  }
}

TEST_F(ExtractPackage, WritesNothingThroughALinkPlantedInTheStagingFolder) {
  // Another process plants a link where an entry will go: the file is not followed.
  testing::write_file(fixture.home / "outside.txt", "keep");
  ZipBuilder zip;
  zip.add_file("game.exe", "MZ");
  zip.add_file("sub/x.txt", "overwrite");
  std::filesystem::create_directories(staging.parent_path());
  testing::write_file(package, zip.build());
  auto file = fixture.fs.open(package, OpenMode::read);
  ASSERT_TRUE(file);
  auto archive = ZipArchive::open(**file);
  ASSERT_TRUE(archive);
  // The folder and link are in place before extraction starts, which stands for another process
  // having guessed the staging folder's name.
  std::filesystem::create_directories(staging / "sub");
  std::filesystem::create_symlink(fixture.home / "outside.txt", staging / "sub" / "x.txt");
  // The staging folder exists already: extraction refuses to use it.
  auto result = extract_package(fixture.fs, *archive, staging, std::nullopt);
  // create_staging_folder makes the last folder with create_directory, which must fail on an
  // existing one; create_directories would accept it and let the entries follow the link.
  ASSERT_FALSE(result);
  EXPECT_EQ(testing::read_file(fixture.home / "outside.txt"), "keep");

  // The same link met by the file creation itself.
  auto out = fixture.fs.open(staging / "sub" / "x.txt", OpenMode::write_replace);
  // This second barrier matters when a link appears after the staging folder was created, where
  // the first one no longer helps. Opening must fail without emptying the link's target.
  EXPECT_FALSE(out);
  EXPECT_EQ(testing::read_file(fixture.home / "outside.txt"), "keep");
}

TEST_F(ExtractPackage, ChoosesTheExecutable) {
  constexpr const char* kUnsafeDeclared = "The publisher supplied an unsafe executable path. Installation was stopped.";
  struct Case {
    std::vector<std::string> files;
    std::optional<std::string> declared;
    std::string chosen_or_error;  // relative path, or the message
  };
  // Without a declared path the executable with the fewest folders above it wins, and among equals
  // the first by name. A declaration of blanks counts as none. A real one is trimmed, may use
  // backslashes and beats a shallower file such as z.exe. Unsafe forms are refused even when the
  // package holds a file they could be taken to mean. Both names built from repeated letters are
  // 241 bytes long, one over the limit, and the first also ends in "x" instead of ".exe".
  const Case cases[] = {
      {{"Game.exe", "bin/tool.exe"}, std::nullopt, "Game.exe"},
      {{"b.exe", "a.exe"}, std::nullopt, "a.exe"},
      {{"bin/deep/x.EXE", "bin/y.exe"}, "   ", "bin/y.exe"},
      {{"bin/Game.EXE", "z.exe"}, "  bin\\Game.EXE  ", "bin/Game.EXE"},
      {{"game.exe"}, "./game.exe", kUnsafeDeclared},
      {{"bin/game.exe"}, "bin//game.exe", kUnsafeDeclared},
      {{"bin/game.exe"}, "bin/", kUnsafeDeclared},
      {{"game.exe"}, "c:game.exe", kUnsafeDeclared},
      {{"game.exe"}, "/game.exe", kUnsafeDeclared},
      {{"game.bat"}, "game.bat", kUnsafeDeclared},
      {{"game.exe"}, "../game.exe", kUnsafeDeclared},
      {{"game.exe"}, std::string(236, 'a') + ".exe" + "x", kUnsafeDeclared},
      {{"game.exe"}, std::string(237, 'a') + ".exe", kUnsafeDeclared},
      {{"bin/game.exe"}, "game.exe",
       "The publisher-declared executable 'game.exe' was not found in the ZIP. Ask the publisher to correct the "
       "executable path."},
      {{"readme.txt"}, std::nullopt,
       "The ZIP was extracted, but no Windows .exe was found. Ask the publisher to include the game's executable."},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(game_folder);
    ZipBuilder zip;
    for (const auto& f : c.files) zip.add_file(f, "MZ");
    auto result = extract(zip, c.declared);
    // The expected text doubles as the verdict: a path ends in .exe or .EXE, while the messages
    // end in a full stop.
    if (c.chosen_or_error.ends_with(".exe") || c.chosen_or_error.ends_with(".EXE")) {
      ASSERT_TRUE(result) << c.declared.value_or("(none)") << ": " << result.error();
      EXPECT_EQ(*result, staging / c.chosen_or_error);
    } else {
      ASSERT_FALSE(result) << c.declared.value_or("(none)");
      EXPECT_EQ(result.error(), c.chosen_or_error);
    }
  }
  // A declared path of exactly 240 bytes is accepted.
  std::filesystem::remove_all(game_folder);
  // 100 + 1 + 135 + 4 = 240 bytes, the counterpart of the 241 refused above.
  std::string name = std::string(100, 'a') + "/" + std::string(135, 'b') + ".exe";
  ASSERT_EQ(name.size(), 240u);
  auto result = extract(ZipBuilder().add_file(name, "MZ"), name);
  ASSERT_TRUE(result) << result.error();
}

}  // namespace
}  // namespace ulvara
