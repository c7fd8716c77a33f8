/*
 * Runs the installation phase on packages built in memory and written to disk as a finished
 * download, then looks at the folders, the installed list, the events and the download files it
 * leaves. Failures come from two sides: packages that are wrong in themselves, and file system
 * calls told to fail or to run a callback at a chosen path. Most cases first install an "old"
 * version and then check that it survives a failed second install. The marker file inside each
 * package tells which one is on disk.
 */
#include "install/install_package.h"
#include "install/install_folders.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "install/game_placement.h"
#include "library/game_move.h"
#include "records/list_store.h"
#include "tests/support/app_fixture.h"
#include "tests/support/pe_builder.h"
#include "tests/support/result_matchers.h"
#include "tests/support/sha256_hex.h"
#include "tests/support/zip_builder.h"

namespace ulvara {
namespace {

using testing::AppFixture;
using testing::FsOp;
using testing::PeFixture;
using testing::sha256_hex;
using testing::ZipBuilder;

// Looks at the last path component alone, because the process id and time that end a working
// folder's name are not known beforehand.
bool name_starts(const Path& p, std::string_view prefix) { return p.filename().string().starts_with(prefix); }

// A temporary home with one game, star-run, whose installs go under `root`. The members are public
// because the table cases and a free helper function work on the fixture from outside the test
// body.
class InstallPackage : public ::testing::Test {
 public:
  InstallPackage() {
    // WINDIR points into the temporary home, so the DLL check does not depend on the machine that
    // runs the tests, and a test can make the folder disappear by setting another value.
    environment.set("WINDIR", (fixture.home / "Windows").string());
    fixture.app.environment = &environment;
    testing::write_file(fixture.home / "Windows" / "System32" / "kernel32.dll", "");
  }

  // The marker text tells packages apart once they are installed; the import list decides whether
  // the executable passes the DLL check.
  static std::string game_zip(std::string marker, std::vector<std::string> imports = {"KERNEL32.dll"}) {
    ZipBuilder zip;
    zip.add_file("game.exe", PeFixture{.imports = std::move(imports)}.build());
    zip.add_file("data/marker.txt", std::move(marker));
    return zip.build();
  }

  // A completed download of `bytes` for star-run at `version`, as the download phase leaves it.
  DownloadedPackage downloaded(const std::string& bytes, const std::string& version = "1.0") {
    Path downloads = fixture.data() / "downloads";
    DownloadedPackage package;
    package.app = &fixture.app;
    package.slug = "star-run";
    package.title = "Star Run";
    package.version = version;
    package.part_file = downloads / ("star-run-" + version + ".zip.part");
    package.progress_file = downloads / ("star-run-" + version + ".progress");
    package.install_root = root;
    package.total = bytes.size();
    package.downloaded = bytes.size();
    package.expected_sha256 = sha256_hex(bytes);
    // The names depend on the version alone, so a second call for the same version overwrites the
    // first one's files, while "1.0" and "2.0" keep separate ones.
    testing::write_file(package.part_file, bytes);
    // The tests look only at whether this file is still there afterwards, not at its text.
    testing::write_file(package.progress_file, "262144");
    // The root has to be there already: free space is asked for at this path before the
    // installation creates the game folder.
    std::filesystem::create_directories(root);
    return package;
  }

  Result<InstalledGame> install(const std::string& bytes, const std::string& version = "1.0") {
    return install_downloaded_package(downloaded(bytes, version));
  }

  std::vector<InstalledGame> recorded() {
    // Injected faults are dropped here so that they cannot disturb the read. A test must therefore
    // set its faults after calling this, not before.
    fixture.fs.clear();
    auto games = load_installed_games(fixture.app);
    EXPECT_TRUE(games) << games.error();
    return games.value_or(std::vector<InstalledGame>{});
  }

  std::string marker(const std::string& version) {
    return testing::read_file(root / "star-run" / version / "data" / "marker.txt");
  }

  std::vector<std::string> game_folder_names() {
    std::vector<std::string> names;
    std::error_code ignored;
    // With the error code, a missing game folder gives an empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(root / "star-run", ignored))
      names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted to be comparable with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  AppFixture fixture;
  MapEnvironment environment;
  Path root = fixture.home / "games";
};

TEST_F(InstallPackage, FreshInstallRecordsAnnouncesAndCleansUp) {
  // The title set next has 130 letters between spaces; the record must hold 120 of them and no
  // spaces, so both the trimming and the cut are seen.
  DownloadedPackage package = downloaded(game_zip("one"));
  package.title = "  " + std::string(130, 'T') + "  ";
  auto game = install_downloaded_package(package);
  ASSERT_TRUE(game) << game.error();
  Path folder = root / "star-run" / "1.0";
  EXPECT_EQ(*game, (InstalledGame{"star-run", std::string(120, 'T'), "1.0", folder.string(), (folder / "game.exe").string()}));
  EXPECT_EQ(recorded(), std::vector<InstalledGame>{*game});
  EXPECT_EQ(marker("1.0"), "one");
  // A single name here means that no staging folder was left beside the version.
  EXPECT_EQ(game_folder_names(), std::vector<std::string>{"1.0"});
  EXPECT_FALSE(std::filesystem::exists(package.part_file));
  EXPECT_FALSE(std::filesystem::exists(package.progress_file));
  auto events = fixture.events.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "game-download-progress");
  EXPECT_EQ(events[0].payload, fmt::format(R"({{"downloaded":{0},"slug":"star-run","status":"Downloaded","total":{0}}})",
                                           package.total));
}

TEST_F(InstallPackage, ReinstallReplacesTheVersionAndMovesTheRecordToTheEnd) {
  ASSERT_TRUE(install(game_zip("old")));
  // Placed after star-run in the list, this entry makes the reordering visible: star-run, other
  // becomes other, star-run once the reinstall removes the old entry and appends the new one.
  ASSERT_TRUE(record_installed_game(fixture.app, "other", {"other", "Other", "2", "/x/other/2", "/x/other/2/o.exe"}));
  auto game = install(game_zip("new"));
  ASSERT_TRUE(game) << game.error();
  EXPECT_EQ(marker("1.0"), "new");
  EXPECT_EQ(game_folder_names(), std::vector<std::string>{"1.0"});  // the aside folder is gone
  auto games = recorded();
  ASSERT_EQ(games.size(), 2u);
  EXPECT_EQ(games[0].slug, "other");
  EXPECT_EQ(games[1], *game);
}

TEST_F(InstallPackage, SecondVersionBesideTheFirst) {
  ASSERT_TRUE(install(game_zip("one"), "1.0"));
  auto game = install(game_zip("two"), "2.0");
  ASSERT_TRUE(game) << game.error();
  EXPECT_EQ(marker("1.0"), "one");
  EXPECT_EQ(marker("2.0"), "two");
  // The record of 2.0 replaces that of 1.0 because entries are matched by slug, while both version
  // folders stay on disk.
  EXPECT_EQ(recorded(), std::vector<InstalledGame>{*game});
}

// Each case is a package for the version that is already installed, so a refusal that came too
// late would show as a changed marker, list or folder. The cases also fix which refusals keep the
// download: a size mismatch, a bad CRC and a missing DLL do, while the others delete both files.
TEST_F(InstallPackage, RefusedPackagesLeaveThePreviousInstallation) {
  ASSERT_TRUE(install(game_zip("old")));
  const auto before = recorded();
  constexpr const char* kKept = "kept";
  constexpr const char* kDeleted = "deleted";
  struct Case {
    const char* what;
    // A function rather than a ready package, because building one writes its download files; made
    // up front, the cases would overwrite each other's part file.
    std::function<DownloadedPackage(InstallPackage&)> make;
    std::string message;
    const char* download_files;
  };
  const Case cases[] = {
      {"one byte more than the total",
       [](InstallPackage& t) {
         // The file has 5000 bytes against a total of 4999. The size is checked before the digest
         // and the ZIP, so these bytes never need to be an archive.
         auto p = t.downloaded(std::string(5000, 'x'));
         p.total = 4999;
         return p;
       },
       "Downloaded package size mismatch: expected 4999 bytes, found 5000. Retry the download.", kKept},
      {"digest differs",
       [](InstallPackage& t) {
         auto p = t.downloaded(game_zip("new"));
         // Replaces one hex digit by one that surely differs: an 'a' becomes 'b', and anything
         // else becomes 'a'.
         p.expected_sha256[10] = p.expected_sha256[10] == 'a' ? 'b' : 'a';
         return p;
       },
       "Package integrity verification failed (SHA-256 mismatch). The downloaded file was discarded; ask the "
       "publisher to re-upload the build.",
       kDeleted},
      {"not a ZIP", [](InstallPackage& t) { return t.downloaded("this is no archive"); },
       "The downloaded package is not a valid ZIP: invalid Zip archive: not a zip archive", kDeleted},
      {"truncated ZIP",
       [](InstallPackage& t) {
         // The end record of a ZIP without a comment takes 22 bytes, so losing 30 removes it whole
         // and the archive cannot be opened. The digest is taken of the shortened bytes, so that
         // check still passes.
         std::string zip = game_zip("new");
         return t.downloaded(zip.substr(0, zip.size() - 30));
       },
       "The downloaded package is not a valid ZIP: invalid Zip archive: not a zip archive", kDeleted},
      {"zip-slip", [](InstallPackage& t) { return t.downloaded(ZipBuilder().add_file("../../evil.exe", "MZ").build()); },
       "The package contains an unsafe file path.", kDeleted},
      {"link entry",
       [](InstallPackage& t) {
         // The upper 16 bits of the external attributes hold the Unix mode, and 0120777 is the
         // mode of a symbolic link.
         return t.downloaded(ZipBuilder().add({.name = "l", .data = "/", .external_attributes = 0120777u << 16}).build());
       },
       "The package contains an unsupported symbolic link.", kDeleted},
      {"over the size limit",
       [](InstallPackage& t) {
         // 30 GB here is 30 * 1024^3 = 32,212,254,720 bytes, and the entry declares one byte more.
         // Only the declared size is large, so the test needs no such data.
         return t.downloaded(ZipBuilder().add({.name = "a", .declared_size = 32'212'254'721ull}).build());
       },
       "The extracted game is larger than the 30 GB installation limit.", kDeleted},
      {"bad CRC",
       [](InstallPackage& t) {
         ZipBuilder zip;
         zip.add_file("game.exe", PeFixture{.imports = {"KERNEL32.dll"}}.build());
         // The wrong checksum shows only when the entry is read, after game.exe has been added
         // ahead of it, so this case reaches the extraction and the staging folder must be cleared
         // again.
         zip.add({.name = "data/marker.txt", .data = "new", .crc = 7});
         return t.downloaded(zip.build());
       },
       "invalid Zip archive: CRC error", kKept},
      {"missing DLL", [](InstallPackage& t) { return t.downloaded(game_zip("new", {"KERNEL32.dll", "helper.dll"})); },
       "The game package is missing required Windows DLL dependencies: helper.dll. The installation was stopped to "
       "avoid marking an incomplete game as installed. Ask the publisher to include these DLLs or document the "
       "required official runtime.",
       kKept},
      {"declared executable missing",
       [](InstallPackage& t) {
         auto p = t.downloaded(game_zip("new"));
         // The package does hold a game.exe, but at its top level: a declared path that does not
         // match is refused rather than replaced by the executable that is there.
         p.declared_executable = "bin/game.exe";
         return p;
       },
       "The publisher-declared executable 'bin/game.exe' was not found in the ZIP. Ask the publisher to correct the "
       "executable path.",
       kDeleted},
      {"declared executable unsafe",
       [](InstallPackage& t) {
         auto p = t.downloaded(game_zip("new"));
         p.declared_executable = "../game.exe";
         return p;
       },
       "The publisher supplied an unsafe executable path. Installation was stopped.", kDeleted},
      {"executable whose name is not UTF-8",
       [](InstallPackage& t) {
         ZipBuilder zip;
         // A lone E9 byte is not valid UTF-8. The message shows it as the replacement character,
         // whose UTF-8 bytes are EF BF BD.
         zip.add({.name = "bin/Star\xE9.exe",
                  .data = PeFixture{.imports = {"KERNEL32.dll"}}.build(),
                  .utf8_name = false});
         return t.downloaded(zip.build());
       },
       "The file bin/Star\xEF\xBF\xBD.exe has a name that is not valid UTF-8 and cannot be recorded. "
       "The package cannot be installed.",
       kDeleted},
      {"no executable", [](InstallPackage& t) { return t.downloaded(ZipBuilder().add_file("readme.txt", "x").build()); },
       "The ZIP was extracted, but no Windows .exe was found. Ask the publisher to include the game's executable.",
       kDeleted},
  };
  for (const auto& c : cases) {
    DownloadedPackage package = c.make(*this);
    auto result = install_downloaded_package(package);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.message) << c.what;
    EXPECT_EQ(marker("1.0"), "old") << c.what;
    EXPECT_EQ(game_folder_names(), std::vector<std::string>{"1.0"}) << c.what;
    EXPECT_EQ(recorded(), before) << c.what;
    // One side is a string_view, so this compares the text and not the two pointers.
    bool kept = c.download_files == std::string_view(kKept);
    EXPECT_EQ(std::filesystem::exists(package.part_file), kept) << c.what;
    EXPECT_EQ(std::filesystem::exists(package.progress_file), kept) << c.what;
    EXPECT_FALSE(std::filesystem::exists(fixture.home / "evil.exe")) << c.what;
  }
  EXPECT_EQ(fixture.events.events().size(), 1u);  // only the first install's
}

TEST_F(InstallPackage, AWindirThatNamesNoFolderIsToldAsSuch) {
  // Not as the system DLLs missing from the package, which would send the user to its publisher.
  environment.set("WINDIR", (fixture.home / "gone").string());
  // This calls the installation phase directly, past the folder check that the whole task makes
  // before downloading, so the error comes from the DLL check on the staged files.
  auto result = install(game_zip("new"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Could not locate the Windows system directory to validate game dependencies.");
  EXPECT_FALSE(std::filesystem::exists(root / "star-run" / "1.0"));
}

TEST_F(InstallPackage, NotEnoughSpaceToExtract) {
  // 12.34 GB free against 12.36 GB needed: close together, yet on two sides of a rounding step, so
  // the message shows 12.3 and 12.4 and not the same number twice.
  fixture.fs.set_free_space(12'340'000'000);
  auto result = install(ZipBuilder().add({.name = "big", .declared_size = 12'360'000'000ull}).build());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Not enough free space to extract this game. It needs about 12.4 GB; 12.3 GB is available.");
  // Space is checked before the game folder is created, so not even an empty folder may appear.
  EXPECT_FALSE(std::filesystem::exists(root / "star-run"));
}

// Makes the renames and the list write of a reinstall fail in turn, alone and together with the
// rename that would bring the old version back. The old files must end up either under the
// version's name or in the aside folder that the message names.
TEST_F(InstallPackage, FailureAtEachSwapStepRestoresThePreviousState) {
  const std::string install_folder = (root / "star-run" / "1.0").string();
  // The rename faults match the path being moved, not its target: is_install hits the step that
  // puts the old version aside, is_staging the step that activates the new one, and is_aside the
  // step that brings the old one back.
  auto is_install = [install_folder](const Path& p) { return p.string() == install_folder; };
  auto is_staging = [](const Path& p) { return name_starts(p, ".1.0~installing-"); };
  auto is_aside = [](const Path& p) { return name_starts(p, ".1.0~previous-"); };
  auto is_list = testing::is_installed_games_temporary;
  const std::string eacces = "Permission denied (os error 13)";
  const std::string enospc = "No space left on device (os error 28)";
  struct Fault {
    FsOp op;
    int code;
    std::function<bool(const Path&)> match;
  };
  struct Case {
    const char* what;
    std::vector<Fault> faults;
    std::string message_start;
    bool old_files_aside;  // the old version could not be put back
  };
  // In the last case, for example, both swap renames succeed and the list write fails; the new
  // folder then goes back to its staging name and is removed, but the old one cannot leave the
  // aside folder, so that is the one folder left.
  const Case cases[] = {
      {"old folder cannot be moved aside", {{FsOp::rename_no_replace, EACCES, is_install}},
       "Could not preserve the existing installation: " + eacces, false},
      {"new folder cannot be moved into place", {{FsOp::rename_no_replace, EACCES, is_staging}},
       "Could not activate the new installation: " + eacces + ".", false},
      {"new folder refused and old one stuck aside",
       {{FsOp::rename_no_replace, EACCES, is_staging}, {FsOp::rename_no_replace, EIO, is_aside}},
       "Could not activate the new installation: " + eacces + ". The previous files remain preserved at ", true},
      {"list not saved", {{FsOp::write_file, ENOSPC, is_list}},
       "Could not save the installed-game library; the previous installation was restored: " + enospc, false},
      {"list not saved and old one stuck aside", {{FsOp::write_file, ENOSPC, is_list}, {FsOp::rename_no_replace, EIO, is_aside}},
       "Could not save the installed-game library (" + enospc + "). The previous game files are preserved at ", true},
  };
  for (const auto& c : cases) {
    // Files, list and faults are all cleared, because a case may leave the old version in an aside
    // folder that would spoil the next one's count.
    std::filesystem::remove_all(root);
    std::filesystem::remove_all(fixture.data());
    fixture.fs.clear();
    ASSERT_TRUE(install(game_zip("old"))) << c.what;
    const auto before = recorded();
    DownloadedPackage package = downloaded(game_zip("new"));
    // The faults are set only now, so the old version and its record are complete before anything
    // can fail.
    for (const auto& f : c.faults) fixture.fs.fail(f.op, f.code, f.match);
    auto result = install_downloaded_package(package);
    // From here on the checks must see the real state, so no fault may remain.
    fixture.fs.clear();
    ASSERT_FALSE(result) << c.what;
    EXPECT_TRUE(result.error().starts_with(c.message_start)) << c.what << ": " << result.error();
    // Only the start that ends with a full stop is a whole message. It belongs to the case where
    // the old version came back, so nothing about preserved files may follow it.
    if (c.message_start.ends_with(".")) {
      EXPECT_EQ(result.error(), c.message_start) << c.what;
    }
    EXPECT_EQ(recorded(), before) << c.what;
    // None of these failures is the package's fault, so it stays on disk for another try.
    EXPECT_TRUE(std::filesystem::exists(package.part_file)) << c.what;
    auto names = game_folder_names();
    ASSERT_EQ(names.size(), 1u) << c.what;  // never a staging folder left behind
    if (c.old_files_aside) {
      EXPECT_TRUE(names[0].starts_with(".1.0~previous-")) << c.what;
      // The message must name the folder that really exists, since it is the user's only pointer
      // to the old files.
      EXPECT_NE(result.error().find((root / "star-run" / names[0]).string()), std::string::npos) << c.what;
      EXPECT_EQ(testing::read_file(root / "star-run" / names[0] / "data" / "marker.txt"), "old") << c.what;
    } else {
      EXPECT_EQ(marker("1.0"), "old") << c.what;
    }
  }
}

TEST_F(InstallPackage, FreshInstallWhoseListCannotBeSavedLeavesNothing) {
  fixture.fs.fail(FsOp::write_file, ENOSPC, testing::is_installed_games_temporary);
  auto result = install(game_zip("new"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Could not save the installed-game library; the previous installation was restored: No space left on device "
            "(os error 28)");
  // The list is also empty when star-run itself is missing, so this asks only that nothing is left
  // inside it.
  EXPECT_TRUE(game_folder_names().empty());
}

TEST_F(InstallPackage, GameFolderThatCannotBeCreated) {
  // The root exists already, so the fault falls on the game folder itself.
  fixture.fs.fail(FsOp::create_directories, EACCES, [](const Path& p) { return p.filename() == "star-run"; });
  auto result = install(game_zip("new"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Could not create the game folder: Permission denied (os error 13)");
}

// An archive that names the executable twice: the later entry's data is what is installed,
// and the DLL check looks at that file.
TEST_F(InstallPackage, ANameGivenTwiceInstallsTheLaterEntryAndChecksIt) {
  // The two executables differ only in their imports, which shows both whose bytes were installed
  // and whose imports were checked.
  auto twice = [](std::vector<std::string> first_imports, std::vector<std::string> second_imports) {
    ZipBuilder zip;
    zip.add_file("game.exe", PeFixture{.imports = std::move(first_imports)}.build());
    zip.add_file("data/marker.txt", "new");
    zip.add_file("game.exe", PeFixture{.imports = std::move(second_imports)}.build());
    return zip.build();
  };
  // The missing helper.dll is named only by the first entry, which the second overwrites, so the
  // install must succeed. The order is reversed below, and the same DLL must then stop it.
  auto game = install(twice({"KERNEL32.dll", "helper.dll"}, {"KERNEL32.dll"}));
  ASSERT_TRUE(game) << game.error();
  EXPECT_EQ(testing::read_file(root / "star-run" / "1.0" / "game.exe"), PeFixture{.imports = {"KERNEL32.dll"}}.build());

  auto refused = install(twice({"KERNEL32.dll"}, {"KERNEL32.dll", "helper.dll"}), "2.0");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "The game package is missing required Windows DLL dependencies: helper.dll. The installation was stopped "
            "to avoid marking an incomplete game as installed. Ask the publisher to include these DLLs or document "
            "the required official runtime.");
}

// A move while a new version downloads, or while it is staged: installing the version where the
// game was would leave the list naming a folder without the game's other versions. The version
// is refused instead, its download kept, and the next try puts it in the game's new folder.
void expect_move_while_arriving_not_split(InstallPackage& t, bool while_staged) {
  ASSERT_TRUE(t.install(InstallPackage::game_zip("one"), "1.0"));
  DownloadedPackage package = t.downloaded(InstallPackage::game_zip("two"), "2.0");  // decided before the move
  Path other_drive = t.fixture.home / "other-drive";
  // A failed assertion in this lambda leaves the lambda alone; the checks further down would still
  // run.
  auto move = [&] { ASSERT_TRUE(move_game_install(t.fixture.app, "star-run", "1.0", other_drive.string())); };
  bool moved = false;
  if (while_staged) {
    // The game folder is created after the first check for a move and before the second, so a move
    // made here can be noticed only by the second. The flag is set before the move starts, so a
    // further matching call does not move the game again.
    t.fixture.fs.on_call(FsOp::create_directories, [&](const Path& p) { return p == t.root / "star-run"; },
                         [&](const Path&) { if (!std::exchange(moved, true)) move(); });
  } else {
    move();
  }

  EXPECT_THAT(install_downloaded_package(package), testing::FailsWith(kGameMovedDuringInstallText));
  auto games = t.recorded();
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0].installDir, (other_drive / "star-run" / "1.0").string());
  // When the move came first, the install stops before creating this folder; when it came during
  // staging, the folder made for the new version must be removed again.
  EXPECT_FALSE(std::filesystem::exists(t.root / "star-run"));
  EXPECT_TRUE(std::filesystem::exists(package.part_file));

  package.install_root = other_drive;  // where the next try's download puts it
  // The retry uses the same part file, which works only because the refusal kept it; nothing but
  // the install root has changed.
  auto retried = install_downloaded_package(package);
  ASSERT_TRUE(retried) << retried.error();
  EXPECT_EQ(retried->installDir, (other_drive / "star-run" / "2.0").string());
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(other_drive / "star-run"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"1.0", "2.0"}));
}

TEST_F(InstallPackage, AGameMovedWhileItsVersionDownloadsIsNotSplit) { expect_move_while_arriving_not_split(*this, false); }
TEST_F(InstallPackage, AGameMovedWhileItsVersionIsStagedIsNotSplit) { expect_move_while_arriving_not_split(*this, true); }

TEST_F(InstallPackage, FolderNamesCarryProcessAndTime) {
  // The time is about 1.7 * 10^21, beyond the 1.8 * 10^19 that 64 bits can hold, so the names show
  // that all 22 digits survive.
  auto folders = install_folders("/g/star-run", "1.2.0", 4312, static_cast<unsigned __int128>(1'700'000'000'123'456'789ull) * 1000);
  EXPECT_EQ(folders.install, Path("/g/star-run/1.2.0"));
  EXPECT_EQ(folders.staging, Path("/g/star-run/.1.2.0~installing-4312-1700000000123456789000"));
  EXPECT_EQ(folders.aside, Path("/g/star-run/.1.2.0~previous-4312-1700000000123456789000"));
}

}  // namespace
}  // namespace ulvara
