/*
 * Checks the DLL search from end to end on small generated PE images in a staging folder, beside a
 * Windows folder that holds two system DLLs. The fixture points the app at its own environment
 * variables, so the result does not depend on the machine running the tests. A test ships files
 * with chosen import lists, runs the check and compares the whole message; some replace the
 * environment or inject file system failures before running it again.
 */
#include "install/dll_check.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>

#include "tests/support/app_fixture.h"
#include "tests/support/pe_builder.h"

namespace ulvara {
namespace {

using testing::AppFixture;
using testing::PeFixture;

// The list is inserted unchanged, so a caller expecting more than eight names writes the " and 3
// more" part itself.
std::string missing_text(std::string_view list) {
  return fmt::format(
      "The game package is missing required Windows DLL dependencies: {}. The installation was stopped to avoid "
      "marking an incomplete game as installed. Ask the publisher to include these DLLs or document the required "
      "official runtime.",
      list);
}

class DllCheck : public ::testing::Test {
 protected:
  DllCheck() {
    environment.set("WINDIR", (fixture.home / "Windows").string());
    fixture.app.environment = &environment;
    // Empty files are enough because system DLLs are only looked up. If the check ever opened one,
    // it would fail for want of a PE header.
    testing::write_file(fixture.home / "Windows" / "System32" / "kernel32.dll", "");
    testing::write_file(fixture.home / "Windows" / "System32" / "msvcrt.dll", "");
  }

  // Files of the staging folder: a PE image per import list, or raw bytes.
  void ship(const std::string& relative, std::vector<std::string> imports) {
    testing::write_file(staging / relative, PeFixture{.imports = std::move(imports)}.build());
  }

  Status check(const std::string& executable = "game.exe") {
    return check_dll_dependencies(fixture.app, staging / executable, staging);
  }

  AppFixture fixture;
  MapEnvironment environment;
  // Initialised from the fixture's home folder, so it has to be declared after `fixture`.
  Path staging = fixture.home / "games" / "g" / ".1.installing-1-1";
};

TEST_F(DllCheck, Table) {
  struct Case {
    const char* what;
    std::map<std::string, std::vector<std::string>> files;  // relative path → imports
    std::string executable;
    std::string error;  // empty: passes
  };
  // The less obvious rows follow from the order of steps. A blank import is trimmed to an empty
  // name, which sorts first and leaves the list starting with ", ". "MSVCP140.dll" and
  // "msvcp140.dll" come from two different files but are reported once. With eleven names missing,
  // the eight first in sorted order are shown and three are counted.
  const Case cases[] = {
      {"no imports", {{"game.exe", {}}}, "game.exe", ""},
      {"API sets only", {{"game.exe", {"api-ms-win-crt-runtime-l1-1-0.dll", "EXT-MS-WIN-x.dll"}}}, "game.exe", ""},
      {"system DLLs in another letter case", {{"game.exe", {"KERNEL32.dll", "msvcrt.dll"}}}, "game.exe", ""},
      {"shipped DLL found ignoring case and walked",
       {{"game.exe", {"foo.dll"}}, {"Foo.DLL", {"KERNEL32.dll", "bar.dll"}}}, "game.exe", missing_text("bar.dll")},
      {"DLL at the top, executable in a sub-folder",
       {{"bin/game.exe", {"top.dll"}}, {"top.dll", {"kernel32.dll"}}}, "bin/game.exe", ""},
      {"DLLs importing each other", {{"game.exe", {"a.dll"}}, {"a.dll", {"b.dll"}}, {"b.dll", {"a.dll"}}}, "game.exe", ""},
      {"same missing DLL in two spellings",
       {{"game.exe", {"MSVCP140.dll", "x.dll"}}, {"x.dll", {"msvcp140.dll"}}}, "game.exe", missing_text("MSVCP140.dll")},
      {"missing names sorted ignoring case", {{"game.exe", {"b.dll", "A.dll"}}}, "game.exe", missing_text("A.dll, b.dll")},
      {"exactly eight missing", {{"game.exe", {"h.dll", "g.dll", "f.dll", "e.dll", "d.dll", "c.dll", "b.dll", "a.dll"}}},
       "game.exe", missing_text("a.dll, b.dll, c.dll, d.dll, e.dll, f.dll, g.dll, h.dll")},
      {"eleven missing",
       {{"game.exe", {"k.dll", "j.dll", "i.dll", "h.dll", "g.dll", "f.dll", "e.dll", "d.dll", "c.dll", "b.dll", "a.dll"}}},
       "game.exe", missing_text("a.dll, b.dll, c.dll, d.dll, e.dll, f.dll, g.dll, h.dll and 3 more")},
      {"a name with a folder part", {{"game.exe", {"sub\\x.dll", " "}}}, "game.exe", missing_text(", sub\\x.dll")},
      {"white space around a name", {{"game.exe", {"  kernel32.dll\t"}}}, "game.exe", ""},
      {"a matching executable is not walked", {{"game.exe", {"tool.exe"}}, {"tool.exe", {"nowhere.dll"}}}, "game.exe", ""},
  };
  for (const auto& c : cases) {
    // A DLL left over from the previous case could satisfy an import that this case expects to be
    // missing.
    std::filesystem::remove_all(staging);
    for (const auto& [path, imports] : c.files) ship(path, imports);
    auto result = check(c.executable);
    if (c.error.empty()) {
      EXPECT_TRUE(result) << c.what << ": " << result.error();
    } else {
      // ASSERT leaves the whole test here, since error() may not be read from a result that
      // succeeded.
      ASSERT_FALSE(result) << c.what;
      EXPECT_EQ(result.error(), c.error) << c.what;
    }
  }
}

TEST_F(DllCheck, ShippedFileThatIsNoExecutable) {
  ship("game.exe", {"helper.dll"});
  // The .dll extension makes the walk open this file. It can be read, so the failure comes from
  // its content, and the message does not name the file.
  testing::write_file(staging / "helper.dll", "not a DLL at all, but long enough for a DOS header to be read from it......");
  auto result = check();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Could not inspect Windows executable dependencies: the file has no MZ signature");
}

TEST_F(DllCheck, ShippedDllWinsOverTheSystemCopy) {
  // The game's own kernel32.dll is walked although System32 has one.
  ship("game.exe", {"kernel32.dll"});
  // The system copy would be accepted without being followed, so "only-here.dll" can be reported
  // only if the shipped copy was chosen.
  ship("kernel32.dll", {"only-here.dll"});
  auto result = check();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), missing_text("only-here.dll"));
}

TEST_F(DllCheck, WindowsFolderComesFromTheEnvironmentThenWine) {
  ship("game.exe", {"kernel32.dll"});
  // This folder does not exist, so the check would fail if SystemRoot were consulted before
  // WINDIR.
  environment.set("SystemRoot", (fixture.home / "Elsewhere").string());
  EXPECT_TRUE(check());  // WINDIR first

  MapEnvironment system_root({{"SystemRoot", (fixture.home / "Windows").string()}});
  fixture.app.environment = &system_root;
  EXPECT_TRUE(check());

  // HOME points to a folder that was never created, so no default Wine prefix can be found under
  // it either.
  MapEnvironment none({{"HOME", (fixture.home / "nohome").string()}});
  fixture.app.environment = &none;
  auto result = check();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Could not locate the Windows system directory to validate game dependencies.");

  // A Wine prefix spells its folders in lower case.
  testing::write_file(fixture.home / "prefix" / "drive_c" / "windows" / "system32" / "kernel32.dll", "");
  // On a file system that respects letter case, "System32" does not exist in this prefix. The
  // check passes only because the Windows folder is listed and "system32" is matched ignoring
  // case.
  MapEnvironment wine({{"WINEPREFIX", (fixture.home / "prefix").string()}});
  fixture.app.environment = &wine;
  EXPECT_TRUE(check());
}

TEST_F(DllCheck, AVariableThatNamesNoFolderIsNotPassedOver) {
  // Each would otherwise read every system DLL as missing, or take another Windows folder.
  ship("game.exe", {"KERNEL32.dll", "msvcrt.dll"});
  testing::write_file(fixture.home / "prefix" / "drive_c" / "windows" / "system32" / "kernel32.dll", "");
  testing::write_file(fixture.home / "a-file", "");
  const std::string prefix = (fixture.home / "prefix").string(), windows = (fixture.home / "Windows").string();
  // Each set pairs a variable that names no usable folder with a later one that does. The failure
  // shows that the first variable present decides, and that the search does not move on to the
  // next.
  const std::map<std::string, std::string, std::less<>> cases[] = {
      {{"WINDIR", (fixture.home / "no-such-folder").string()}, {"WINEPREFIX", prefix}},
      {{"WINDIR", (fixture.home / "a-file").string()}, {"SystemRoot", windows}},
      {{"WINDIR", ""}, {"SystemRoot", windows}},
      {{"SystemRoot", (fixture.home / "no-such-folder").string()}, {"WINEPREFIX", prefix}},
  };
  for (const auto& variables : cases) {
    MapEnvironment set(variables);
    fixture.app.environment = &set;
    auto result = check();
    ASSERT_FALSE(result) << variables.begin()->first << "=" << variables.begin()->second;
    EXPECT_EQ(result.error(), kNoWindowsFolderText);
    // The question asked before a download must fail in the same environments as the check itself.
    // Its text goes on to say how to get a Windows folder, while the check gives the bare
    // sentence.
    auto before_download = require_windows_folder(fixture.app);
    ASSERT_FALSE(before_download);
    EXPECT_EQ(before_download.error(),
              "Could not locate the Windows system directory to validate game dependencies. Install Wine and create "
              "its prefix (scripts/setup-wine does both), or set WINDIR to a Windows folder, then download the game "
              "again.");
  }
  // The app still points at the last `set`, which was destroyed with its loop iteration, so the
  // fixture's environment is put back before the next call.
  fixture.app.environment = &environment;
  EXPECT_TRUE(require_windows_folder(fixture.app));
}

TEST_F(DllCheck, FileSystemFailuresNameTheFile) {
  ship("game.exe", {"helper.dll"});
  ship("helper.dll", {});
  // Only the helper fails to open. The executable is read normally, so the message must name the
  // file reached through it.
  fixture.fs.fail(testing::FsOp::open, EACCES, [](const Path& p) { return p.filename() == "helper.dll"; });
  auto result = check();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            fmt::format("Could not read dependency {}: Permission denied (os error 13)", (staging / "helper.dll").string()));

  // The first fault is removed so that it cannot hide the second. Paths are made canonical before
  // a file is opened, so this failure already stops at game.exe.
  fixture.fs.clear();
  fixture.fs.fail(testing::FsOp::canonical, EIO);
  result = check();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            fmt::format("Could not inspect {}: Input/output error (os error 5)", (staging / "game.exe").string()));
}

TEST_F(DllCheck, ExecutableWithoutParent) {
  // No such file is needed: the missing parent is noticed before the file system is asked for
  // anything.
  auto result = check_dll_dependencies(fixture.app, Path("game.exe"), staging);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The game's executable has no parent directory.");
}

}  // namespace
}  // namespace ulvara
