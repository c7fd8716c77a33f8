/*
 * Runs the executable search over temporary folders on the real disk and the sort functions over
 * lists in memory. A search test builds a tree, collects through a FaultyFileSystem and, where it
 * checks names, makes them relative to the searched folder and sorts them, so the order in which
 * the system lists a folder cannot change the outcome. The ordering tests compare results
 * unsorted, because there the order itself is under test.
 */
#include "records/exe_finder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/faulty_file_system.h"
#include "tests/support/temp_folder.h"

namespace ulvara {
namespace {

using testing::FaultyFileSystem;
using testing::FsOp;
using testing::TempFolder;
using testing::write_file;

std::vector<std::string> relative(const std::vector<Path>& found, const Path& base) {
  std::vector<std::string> out;
  for (const auto& p : found) out.push_back(p.lexically_relative(base).string());
  return out;
}

// The folder "tools.exe" is searched but is not a result itself, and the name ".exe" counts as a
// name without an extension.
TEST(CollectExeFiles, PicksExeInAnyCaseOnly) {
  TempFolder t;
  for (const char* name : {"a.EXE", "Game.Exe", "b.exe.txt", ".exe", "c.", "readme.txt"}) write_file(t / name, "");
  std::filesystem::create_directories(t / "tools.exe");
  write_file(t / "tools.exe" / "x.exe", "");
  std::filesystem::create_symlink(t / "gone", t / "run.exe");  // dangling link: taken
  FaultyFileSystem fs;
  std::vector<Path> found;
  ASSERT_TRUE(collect_exe_files(fs, t.path(), found));
  auto names = relative(found, t.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Game.Exe", "a.EXE", "run.exe", "tools.exe/x.exe"}));
}

TEST(CollectExeFiles, FollowsFolderLinksButEndsOnCycles) {
  TempFolder t;
  write_file(t / "game" / "bin" / "g.exe", "");
  std::filesystem::create_directory_symlink(t / "game", t / "game" / "bin" / "loop");
  // "bin" is walked twice, by its own name and through "alias", because one walk of it has ended
  // before the other starts. "loop" leads to "game", which is still being walked, so it adds
  // nothing.
  std::filesystem::create_directory_symlink(t / "game" / "bin", t / "game" / "alias");
  FaultyFileSystem fs;
  std::vector<Path> found;
  ASSERT_TRUE(collect_exe_files(fs, t / "game", found));
  auto names = relative(found, t / "game");
  std::sort(names.begin(), names.end());
  // Reached through the folder link under the link's own path; the loop is not re-entered.
  EXPECT_EQ(names, (std::vector<std::string>{"alias/g.exe", "bin/g.exe"}));
}

TEST(CollectExeFiles, DeepTreeDoesNotExhaustTheStack) {
  TempFolder t;
  Path deep = t.path();
  std::string chain;
  for (int i = 0; i < 300; ++i) chain += "d/";
  std::filesystem::create_directories(t / chain);
  write_file(t / chain / "deep.exe", "");
  FaultyFileSystem fs;
  std::vector<Path> found;
  ASSERT_TRUE(collect_exe_files(fs, t.path(), found));
  EXPECT_EQ(found.size(), 1u);
}

TEST(CollectExeFiles, ListingFailuresAreTheSystemText) {
  TempFolder t;
  std::filesystem::create_directories(t / "sub");
  FaultyFileSystem fs;
  std::vector<Path> found;
  EXPECT_EQ(collect_exe_files(fs, t / "missing", found).error(), "No such file or directory (os error 2)");
  // The filter fails "sub" alone, so the root still lists and the error has to come up from a
  // nested folder.
  fs.fail(FsOp::list_directory, EACCES, [&](const Path& p) { return p.filename() == "sub"; });
  EXPECT_EQ(collect_exe_files(fs, t.path(), found).error(), "Permission denied (os error 13)");
}

TEST(Orderings, ExecutablePathOrder) {
  Path base = "/g";
  std::vector<Path> paths;
  for (const char* p : {"bin/x64/game.exe", "tools/setup.exe", "game.exe", "bin-old/game.exe", "bin/launcher.exe",
                        "b/a.exe", "Game.exe", "ab.exe", "a/z.exe"})
    paths.push_back(base / p);
  paths.push_back("/elsewhere/a.exe");
  // Names are compared per component: "bin" is a prefix of "bin-old" and goes first. Compared as
  // whole text, "bin-old/" would win, since "-" (0x2D) is below "/" (0x2F). The path outside the
  // base ends up last.
  sort_exe_paths_by_depth(paths, base);
  EXPECT_EQ(relative(paths, base),
            (std::vector<std::string>{"Game.exe", "ab.exe", "game.exe", "a/z.exe", "b/a.exe", "bin/launcher.exe",
                                      "bin-old/game.exe", "tools/setup.exe", "bin/x64/game.exe", "../elsewhere/a.exe"}));
}

TEST(Orderings, VersionOrderIsByteOrder) {
  std::vector<GameVersionInfo> versions;
  for (const char* v : {"9.0", "10.0", "1.10", "1.9", "1.0", "1.0.1", "1.0-beta", "V2", "beta", "1.0_rc", "1.0A"})
    versions.push_back({v, "", 0, false});
  // No number is read out of the text: "1.10" precedes "1.9" because "1" is below "9", and "-",
  // ".", "A", "_" follow in byte order.
  sort_game_versions(versions);
  std::vector<std::string> got;
  for (const auto& v : versions) got.push_back(v.version);
  EXPECT_EQ(got, (std::vector<std::string>{"1.0", "1.0-beta", "1.0.1", "1.0A", "1.0_rc", "1.10", "1.9", "10.0", "9.0",
                                           "V2", "beta"}));
}

TEST(Orderings, DllNameOrderIgnoresAsciiCaseAndIsStable) {
  // "abc.DLL" and "ABC.dll" compare equal, so they keep their input order. Folding to small
  // letters matters for "_" (0x5F), which lies below "a" (0x61) but above "A" (0x41): "MSVCP140_1"
  // must precede "msvcp140a".
  std::vector<std::string> names{"Zlib.dll", "MSVCP140_1.dll", "msvcp140a.dll", "D3DX9_43.dll", "d3d11.dll", "abc.DLL", "ABC.dll"};
  sort_dll_names(names);
  EXPECT_EQ(names, (std::vector<std::string>{"abc.DLL", "ABC.dll", "d3d11.dll", "D3DX9_43.dll", "MSVCP140_1.dll",
                                             "msvcp140a.dll", "Zlib.dll"}));
}

}  // namespace
}  // namespace ulvara
