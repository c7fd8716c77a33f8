/*
 * Tests listing, launching and the Windows image check on files written to disk, with processes
 * really started. A game's executable is by default a shell script that appends its working folder
 * and arguments to `record`, so that file shows which entry ran and how. A launch returns before
 * its process has finished, so the tests poll `record` and the runner's log instead of reading
 * them once. The refusal tests bend one property of a good entry and compare the exact error text.
 */
#include "library/installed_games.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "library/program_start.h"
#include "records/list_store.h"
#include "tests/support/app_fixture.h"

namespace ulvara {
namespace {

namespace fs = std::filesystem;
using testing::AppFixture;
using testing::read_file;
using testing::write_file;

// A small Windows executable image: an MZ header whose offset at 0x3C points to "PE\0\0".
std::string windows_image(uint32_t pe_offset = 0x80, bool with_signature = true) {
  // The zero fill keeps the image free of a "PE" signature unless one is placed below.
  std::string image(0x100, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  // Lowest byte first, as is_windows_executable reads it: 0x80 becomes 80 00 00 00 at 0x3C to
  // 0x3F.
  for (int i = 0; i < 4; ++i) image[0x3C + i] = static_cast<char>((pe_offset >> (8 * i)) & 0xFF);
  // An offset of 0xFC just fits, as 0xFC + 4 is the size 0x100; 0x7FFFFFF0 does not, so the header
  // then points past the end. The length 4 is given because the text would otherwise stop at its
  // first NUL.
  if (with_signature && pe_offset + 4 <= image.size()) image.replace(pe_offset, 4, std::string("PE\0\0", 4));
  return image;
}

// A shell script that appends one line per run to `record`: its working folder, then its
// arguments, separated by "|".
std::string recording_script(const Path& record) {
  // The last echo goes to standard output, not to `record`, which lets a test check separately
  // where the output ends up.
  return "#!/bin/sh\n"
         "line=\"$(pwd)\"\n"
         "for a in \"$@\"; do line=\"$line|$a\"; done\n"
         "echo \"$line\" >> '" + record.string() + "'\n"
         "echo runner-output\n";
}

// Polls for about ten seconds. On a timeout the answer is empty, so the caller's comparison fails
// instead of the test hanging.
std::vector<std::string> wait_for_lines(const Path& record, size_t count) {
  for (int i = 0; i < 1000; ++i) {
    std::string text = read_file(record);
    std::vector<std::string> lines;
    // Only text closed by a newline counts, so a line still being written is not returned: "a\nb"
    // gives just "a".
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    // Surplus lines are returned too, so an exact comparison in the caller shows an unexpected
    // extra run.
    if (lines.size() >= count) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

class InstalledGamesTest : public ::testing::Test {
 protected:
  // Must stay the first member: the two paths below are initialised from `f.home`.
  AppFixture f;
  Path games_root = f.home / "games";
  Path record = f.home / "record.txt";

  // An entry whose executable is the recording script (or `contents`), written to disk.
  InstalledGame installed(const std::string& slug, const std::string& name = "", std::string contents = {}) {
    Path dir = games_root / slug / "1.0";
    Path exe = dir / "bin" / "Game.exe";
    // Empty `contents` selects the script, so this helper cannot make an empty executable.
    write_file(exe, contents.empty() ? recording_script(record) : contents);
    ::chmod(exe.c_str(), 0755);
    return {slug, name.empty() ? "Title of " + slug : name, "1.0", dir.string(), exe.string()};
  }

  // A failed ASSERT leaves only this helper, not the calling test, which goes on with whatever
  // list is on disk.
  void store(const std::vector<InstalledGame>& games) { ASSERT_TRUE(save_installed_games(f.app, games)); }
  std::string list_bytes() { return read_file(f.data() / "installed_games.json"); }
};

TEST_F(InstalledGamesTest, ListsOnlyGamesWhoseFilesAreInPlaceAndNeverRewritesTheFile) {
  EXPECT_EQ(get_installed_games(f.app).value(), std::vector<InstalledGame>{});  // no file yet

  InstalledGame present = installed("present");
  InstalledGame deleted = installed("deleted");
  fs::remove(deleted.executablePath);
  InstalledGame outside = installed("outside");
  outside.executablePath = installed("elsewhere").executablePath;  // exists, but not in its folder
  InstalledGame folder = installed("folder");
  // A directory inside installDir: it passes the location rule and fails only as not being a
  // regular file.
  folder.executablePath = folder.installDir + "/bin";
  InstalledGame other_case = installed("case");
  fs::create_directories(games_root / "CASE" / "1.0");
  other_case.installDir = (games_root / "CASE" / "1.0").string();  // names compare with case
  // Both entries with this slug are expected back: listing does not merge duplicates.
  InstalledGame twin = present;
  twin.name = "Second entry of the same slug";
  store({present, deleted, outside, folder, other_case, twin});
  std::string before = list_bytes();

  EXPECT_EQ(get_installed_games(f.app).value(), (std::vector<InstalledGame>{present, twin}));
  EXPECT_EQ(list_bytes(), before);

  // Putting the executable back brings the game back, with no other action.
  write_file(deleted.executablePath, "back");
  // The new content is no program, yet the game is listed, since listing looks at the place and
  // kind of the file only. It returns between the other two, at its stored position.
  EXPECT_EQ(get_installed_games(f.app).value(), (std::vector<InstalledGame>{present, deleted, twin}));
}

TEST_F(InstalledGamesTest, ListAndLaunchAnswerTheStoreTextForAnUnreadableList) {
  // Valid JSON of the wrong shape, so the error is about the type and not the syntax.
  write_file(f.data() / "installed_games.json", "{}");
  const std::string message =
      "Installed games list is invalid: invalid type: map, expected a sequence at line 1 column 0";
  EXPECT_EQ(get_installed_games(f.app).error(), message);
  // The list is loaded before the slug is looked up, so the load error wins over "not installed".
  EXPECT_EQ(launch_game(f.app, "any").error(), message);
}

TEST_F(InstalledGamesTest, LaunchStartsTheFirstEntryInItsFolderWithNoArguments) {
  InstalledGame first = installed("space-miner");
  InstalledGame second = first;
  // The second entry could be started as well, but its process would record `games_root` as its
  // folder, which tells the two apart.
  second.installDir = games_root.string();  // same slug later in the file: never started
  second.executablePath = (games_root / "space-miner" / "1.0" / "bin" / "Game.exe").string();
  store({first, second});

  ASSERT_TRUE(launch_game(f.app, "space-miner"));
  ASSERT_TRUE(launch_game(f.app, "space-miner"));  // a second quick call starts a second process
  auto lines = wait_for_lines(record, 2);
  // A line without "|" also proves that no argument was passed.
  EXPECT_EQ(lines, (std::vector<std::string>{first.installDir, first.installDir}));
}

TEST_F(InstalledGamesTest, LaunchRefusalsNameTheReason) {
  InstalledGame deleted = installed("deleted");
  fs::remove(deleted.executablePath);
  InstalledGame outside = installed("outside");
  outside.executablePath = installed("elsewhere").executablePath;
  InstalledGame folder = installed("folder");
  folder.executablePath = folder.installDir + "/bin";
  // With mode 0644 it is still a regular file in its folder, so the presence check passes and the
  // refusal comes from starting the process. The message carries the title, not the slug.
  InstalledGame not_executable = installed("locked", "Locked Title");
  ::chmod(not_executable.executablePath.c_str(), 0644);
  store({deleted, outside, folder, not_executable});

  struct Case {
    std::string slug;
    std::string message;
  };
  const Case cases[] = {
      {"absent", "This game is not installed on this device."},
      {"../deleted", "This game is not installed on this device."},  // not refused as invalid, just not found
      {"DELETED", "This game is not installed on this device."},
      {"deleted", "The game files are missing. Download it again from Discover."},
      {"outside", "The game files are missing. Download it again from Discover."},
      {"folder", "The game files are missing. Download it again from Discover."},
      {"locked", "Could not start Locked Title: Permission denied (os error 13)"},
  };
  for (const auto& c : cases) EXPECT_EQ(launch_game(f.app, c.slug).error(), c.message) << c.slug;
  // The `elsewhere` script is runnable, so starting the `outside` entry by mistake could leave a
  // line here.
  EXPECT_FALSE(fs::exists(record));
}

TEST_F(InstalledGamesTest, WindowsExecutablesRunThroughTheRunnerWithOutputInTheLog) {
  Path runner = f.home / "fake-runner";
  write_file(runner, recording_script(record));
  ::chmod(runner.c_str(), 0755);
  f.app.windows_runner = runner;
  InstalledGame game = installed("space-miner", "Space Miner", windows_image());
  store({game});

  ASSERT_TRUE(launch_game(f.app, "space-miner"));
  // One argument, the game's executable, with the game's folder as the runner's working folder.
  EXPECT_EQ(wait_for_lines(record, 1), std::vector<std::string>{game.installDir + "|" + game.executablePath});
  Path log = *f.app.folders.logs / kWindowsRunnerLogName;
  // The script writes `record` before its output, so the log may still be empty when the recorded
  // line is seen.
  for (int i = 0; i < 500 && read_file(log).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_file(log), "runner-output\n");

  // A log grown past its limit moves aside, one older generation kept.
  write_file(log, std::string(1'000'001, 'o'));
  // 1,000,001 bytes is one over the limit; the size is checked before the start, so this run gets
  // a fresh log.
  ASSERT_TRUE(launch_game(f.app, "space-miner"));
  // `record` still holds the first run's line, hence two.
  wait_for_lines(record, 2);
  for (int i = 0; i < 500 && read_file(log).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_file(log), "runner-output\n");
  EXPECT_EQ(fs::file_size(log.string() + ".1"), 1'000'001u);

  // The three refusals below follow the order of a start in reverse: no file at the runner's path,
  // no path set, and a runner that exists but lacks the execute permission.
  f.app.windows_runner = f.home / "no-wine" / "wine64";
  EXPECT_EQ(launch_game(f.app, "space-miner").error(),
            "Could not start Space Miner: it is a Windows program and no Windows runner is installed at " +
                f.app.windows_runner.string() + " (install Wine)");
  f.app.windows_runner = Path();
  EXPECT_EQ(launch_game(f.app, "space-miner").error(),
            "Could not start Space Miner: it is a Windows program and no Windows runner is set up (install Wine)");
  ::chmod(runner.c_str(), 0644);
  f.app.windows_runner = runner;
  EXPECT_EQ(launch_game(f.app, "space-miner").error(),
            "Could not start Space Miner: the Windows runner " + runner.string() +
                " could not be started: Permission denied (os error 13)");
}

TEST(WindowsExecutable, RecognisesTheImageByItsSignatures) {
  testing::TempFolder t;
  struct Case {
    std::string name;
    std::string contents;
    bool windows;
  };
  // The cut header has 40 bytes of the 64 that are read first. The offset past the end passes that
  // read and fails on the four signature bytes.
  const Case cases[] = {
      {"pe image", windows_image(), true},
      {"signature at the end of the file", windows_image(0xFC), true},
      {"mz header without pe signature", windows_image(0x80, false), false},
      {"signature offset past the end", windows_image(0x7FFFFFF0), false},
      {"header cut short", windows_image().substr(0, 40), false},
      {"shell script", "#!/bin/sh\nexit 0\n", false},
      {"empty file", "", false},
  };
  for (const auto& c : cases) {
    // The case name is also the file name, so names must be distinct and free of "/".
    write_file(t / c.name, c.contents);
    EXPECT_EQ(is_windows_executable(real_file_system(), t / c.name), c.windows) << c.name;
  }
  ASSERT_EQ(::mkfifo((t / "pipe").c_str(), 0644), 0);
  EXPECT_FALSE(is_windows_executable(real_file_system(), t / "pipe"));  // never opened, so never blocks
  EXPECT_FALSE(is_windows_executable(real_file_system(), t / "absent"));
}

}  // namespace
}  // namespace ulvara
