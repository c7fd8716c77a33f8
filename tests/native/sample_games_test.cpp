// The sample games of the development service: our import parser agrees with the mingw-w64
// tools on every executable and DLL, and each package installs through the installation phase.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <sstream>

#include "install/install_package.h"
#include "install/pe_imports.h"
#include "records/list_store.h"
#include "tests/support/app_fixture.h"
#include "tests/support/sha256_hex.h"

namespace ulvara {
namespace {

// Two tests work over the sample-games tree that the build must have produced beforehand. The
// first walks the tree and compares the imports our parser reads from an .exe or .dll with what
// objdump prints. The second takes the packages in the order of index.json, writes their bytes as
// a finished download and hands them to install_downloaded_package, then checks the folders and
// the installed-games list. Its app fixture has a temporary home and a Windows folder of its own.
const Path kStages = Path(ULVARA_BUILD_DIR) / "sample-games";
const Path kPackages = kStages / "packages";

struct SampleGame {
  std::string slug, title, version, file, executable;
  bool declared;
};

std::vector<SampleGame> sample_games() {
  auto index = nlohmann::json::parse(testing::read_file(kPackages / "index.json"));
  std::vector<SampleGame> games;
  for (const auto& g : index)
    games.push_back({g["slug"], g["title"], g["version"], g["file"], g["executable"], g["declared"]});
  return games;
}

// A failed run is recorded as a test failure and gives an empty list, so the caller still goes on
// to its comparison.
std::vector<std::string> objdump_imports(const Path& file) {
  ProcessSpec spec{.program = "/usr/bin/x86_64-w64-mingw32-objdump", .arguments = {"-p", file.string()}};
  auto output = real_processes().run(spec);
  EXPECT_TRUE(output && output->exit_code == 0) << file;
  std::vector<std::string> names;
  std::istringstream lines(output ? output->standard_output : "");
  for (std::string line; std::getline(lines, line);) {
    auto at = line.find("DLL Name: ");
    // "DLL Name: " is 10 characters long, so the rest of the line is the bare file name, kept in
    // the order objdump prints it.
    if (at != std::string::npos) names.push_back(line.substr(at + 10));
  }
  return names;
}

TEST(SampleGames, ImportParserAgreesWithObjdump) {
  size_t checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kStages)) {
    auto extension = entry.path().extension();
    if (extension != ".exe" && extension != ".dll") continue;
    auto file = real_file_system().open(entry.path(), OpenMode::read);
    ASSERT_TRUE(file);
    FileBytes bytes(**file, std::filesystem::file_size(entry.path()));
    auto names = read_pe_import_names(bytes);
    ASSERT_TRUE(names) << entry.path() << ": " << names.error().text;
    // Whole vectors are compared, so the order, repeated names and letter case must agree too.
    EXPECT_EQ(*names, objdump_imports(entry.path())) << entry.path();
    ++checked;
  }
  EXPECT_GE(checked, 6u);  // five executables and a DLL
}

TEST(SampleGames, EveryPackageInstalls) {
  testing::AppFixture fixture;
  MapEnvironment environment({{"WINDIR", (fixture.home / "Windows").string()}});
  fixture.app.environment = &environment;
  // Both system DLLs are empty, so an installation can use their names and places but no content.
  testing::write_file(fixture.home / "Windows" / "System32" / "kernel32.dll", "");
  testing::write_file(fixture.home / "Windows" / "System32" / "msvcrt.dll", "");
  Path root = fixture.home / "games";
  std::filesystem::create_directories(root);

  for (const auto& game : sample_games()) {
    std::string bytes = testing::read_file(kPackages / game.file);
    DownloadedPackage package{&fixture.app, game.slug, game.title, game.version,
                              fixture.home / "part", fixture.home / "progress", root,
                              bytes.size(), bytes.size(), testing::sha256_hex(bytes), std::nullopt};
    // For an undeclared game the test passes no executable, yet the check below still expects the
    // path that the index names.
    if (game.declared) package.declared_executable = game.executable;
    // All rounds share one part file, so it is written anew before each installation.
    testing::write_file(package.part_file, bytes);
    auto installed = install_downloaded_package(package);
    ASSERT_TRUE(installed) << game.slug << " " << game.version << ": " << installed.error();
    EXPECT_EQ(installed->executablePath, (root / game.slug / game.version / game.executable).string());
    EXPECT_TRUE(std::filesystem::is_regular_file(installed->executablePath));
  }
  // Every version of a game stays on disk; the record names the last one installed.
  for (const char* version : {"1.0", "1.1", "2.0"})
    EXPECT_TRUE(std::filesystem::exists(root / "echo-valley" / version / "echo-valley.exe")) << version;
  auto games = load_installed_games(fixture.app);
  ASSERT_TRUE(games);
  // The set folds several versions of a game into one slug, because the list holds one record per
  // game: echo-valley has three versions on disk and counts once.
  std::set<std::string> slugs;
  for (const auto& game : sample_games()) slugs.insert(game.slug);
  ASSERT_EQ(games->size(), slugs.size());
  auto echo_valley = std::find_if(games->begin(), games->end(), [](const auto& game) { return game.slug == "echo-valley"; });
  ASSERT_NE(echo_valley, games->end());
  // This relies on index.json listing version 2.0 after 1.0 and 1.1.
  EXPECT_EQ(echo_valley->version, "2.0");
}

}  // namespace
}  // namespace ulvara
