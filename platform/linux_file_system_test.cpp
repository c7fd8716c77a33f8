/*
 * Exercises the Linux file system in real temporary folders, together with helpers built on the
 * FileSystem interface: tree removal, atomic replacement and text reading. Most tests set up files
 * and links with the standard library or test helpers, make the call under test, then look at the
 * disk or at the error code. The cases centre on links not being followed, existing targets not
 * being replaced and folder modes. Only the atomic replacement test uses a file system with
 * injected faults.
 */
#include "platform/linux_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/faulty_file_system.h"
#include "tests/support/folder_modes.h"
#include "tests/support/temp_folder.h"

namespace ulvara {
namespace {

using testing::FaultyFileSystem;
using testing::FsOp;
using testing::mode_of;
using testing::read_file;
using testing::ScopedUmask;
using testing::TempFolder;
using testing::write_file;

// The numbers are Linux's errno values, while the UTF-8 error belongs to the program and so
// carries no system code.
TEST(SystemErrorText, CarriesTheCode) {
  EXPECT_EQ(io_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(io_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(SystemError::text(kInvalidUtf8Text).message(), "stream did not contain valid UTF-8");
}

TEST(LinuxFileSystem, CopyFileKeepsModeAndNeverReplaces) {
  TempFolder t;
  write_file(t / "game.exe", "binary");
  ::chmod((t / "game.exe").c_str(), 0751);
  LinuxFileSystem fs;
  ASSERT_TRUE(fs.copy_file(t / "game.exe", t / "copy.exe"));
  EXPECT_EQ(read_file(t / "copy.exe"), "binary");
  // Neither the 0600 that the copy is created with nor a usual umask yields 0751, so the mode must
  // come from the source.
  EXPECT_EQ(fs.status(t / "copy.exe")->mode & 07777, 0751u);

  auto again = fs.copy_file(t / "game.exe", t / "copy.exe");
  ASSERT_FALSE(again);
  // The copy from the first call is still there, and creating the target exclusively reports it.
  EXPECT_EQ(again.error().code, EEXIST);

  std::filesystem::create_symlink(t / "game.exe", t / "link.exe");
  EXPECT_FALSE(fs.copy_file(t / "link.exe", t / "from-link.exe"));  // a link is never copied through
}

TEST(LinuxFileSystem, RenameNoReplaceRefusesAnEmptyFolder) {
  TempFolder t;
  std::filesystem::create_directories(t / "a");
  std::filesystem::create_directories(t / "b");
  LinuxFileSystem fs;
  // Both folders are empty, the case in which a plain rename would quietly replace the target.
  auto moved = fs.rename_no_replace(t / "a", t / "b");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().code, EEXIST);
  EXPECT_TRUE(fs.rename_no_replace(t / "a", t / "c"));
}

TEST(LinuxFileSystem, ListingReportsLinksAsLinks) {
  TempFolder t;
  write_file(t / "dir" / "f", "");
  std::filesystem::create_directory_symlink(t / "dir", t / "link");
  LinuxFileSystem fs;
  auto entries = fs.list_directory(t.path()).value();
  std::map<std::string, EntryKind> kinds;
  for (const auto& e : entries) kinds[e.name] = e.kind;
  // The entry inside "dir" must not appear: the listing covers one level, hence the count of two
  // below.
  EXPECT_EQ(kinds["dir"], EntryKind::directory);
  EXPECT_EQ(kinds["link"], EntryKind::symlink);
  EXPECT_EQ(kinds.size(), 2u);
}

TEST(LinuxFileSystem, ListingWithStatusGivesEachEntryItsOwnStatus) {
  TempFolder t;
  write_file(t / "dir" / "f", "");
  write_file(t / "five", "12345");
  std::filesystem::create_directory_symlink(t / "dir", t / "link");
  LinuxFileSystem fs;
  std::map<std::string, FileStatus> found;
  auto listed = fs.list_directory_with_status(t.path());
  ASSERT_TRUE(listed);
  for (const auto& e : *listed) found[e.name] = e.status;
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found["dir"].kind, EntryKind::directory);
  // status() finds the folder by its path and the listing by its entry; equal inodes show that
  // both mean the same folder.
  EXPECT_EQ(found["dir"].inode, fs.status(t / "dir")->inode);
  EXPECT_EQ(found["five"].kind, EntryKind::file);
  EXPECT_EQ(found["five"].size, 5u);
  EXPECT_EQ(found["link"].kind, EntryKind::symlink);  // the link itself, not its target
  // Opening with O_DIRECTORY makes a plain file fail before anything is read.
  EXPECT_EQ(fs.list_directory_with_status(t / "five").error().code, ENOTDIR);
}

// One link leads to a folder and one to a file, at different depths, so both ways of meeting a
// link during the walk are covered.
TEST(LinuxFileSystem, RemoveTreeRemovesLinksNotTheirTargets) {
  TempFolder t;
  write_file(t / "keep" / "precious.txt", "x");
  write_file(t / "game" / "a" / "b" / "f", "");
  std::filesystem::create_directory_symlink(t / "keep", t / "game" / "a" / "link");
  std::filesystem::create_symlink(t / "keep" / "precious.txt", t / "game" / "file-link");
  LinuxFileSystem fs;
  ASSERT_TRUE(remove_tree(fs, t / "game"));
  EXPECT_FALSE(std::filesystem::exists(t / "game"));
  EXPECT_EQ(read_file(t / "keep" / "precious.txt"), "x");
  // A tree that is already gone counts as removed.
  EXPECT_TRUE(remove_tree(fs, t / "absent"));
}

// What is done through a held folder happens in the folder that was opened, also once another
// folder or a link stands at its path, and a link in it is never followed.
TEST(LinuxFileSystem, AHeldFolderIsTheOneOpenedWhateverItsPathNamesLater) {
  TempFolder t;
  namespace fs = std::filesystem;
  write_file(t / "held" / "x", "held");
  write_file(t / "held" / "inside" / "y", "y");
  write_file(t / "elsewhere" / "keep", "keep");
  fs::create_directory_symlink(t / "elsewhere", t / "held" / "link");
  fs::create_directory_symlink(t / "held", t / "to-held");
  LinuxFileSystem system;
  // The path ends in a link, so the flag alone decides between this failure and the success below.
  EXPECT_EQ(system.open_directory(t / "to-held", /*follow_last=*/false).error().code, ENOTDIR);
  auto held = system.open_directory(t / "to-held", /*follow_last=*/true);
  ASSERT_TRUE(held);
  // The held folder moves away, and a new one with the same names takes its old path. Work that
  // went by path would now hit the new "x", or reach "elsewhere" through the new "inside".
  fs::rename(t / "held", t / "moved");
  write_file(t / "held" / "x", "a new folder at the old path");
  fs::create_directory_symlink(t / "elsewhere", t / "held" / "inside");

  EXPECT_EQ((*held)->open_directory("link").error().code, ENOTDIR);
  // "link" points to a folder, yet only the link may go; the check of "keep" at the end proves it.
  ASSERT_TRUE(remove_tree_at(**held, "link", t / "moved" / "link"));
  ASSERT_TRUE(remove_tree_at(**held, "inside", t / "moved" / "inside"));
  ASSERT_TRUE((*held)->remove_file("x"));
  // The three removals took away all that the opened folder held, so they reached it at its new
  // place.
  EXPECT_TRUE(fs::is_empty(t / "moved"));
  EXPECT_EQ(read_file(t / "held" / "x"), "a new folder at the old path");
  EXPECT_TRUE(fs::is_symlink(t / "held" / "inside"));
  EXPECT_EQ(read_file(t / "elsewhere" / "keep"), "keep");
}

TEST(LinuxFileSystem, FreeSpaceOfAFolderNotCreatedYet) {
  TempFolder t;
  LinuxFileSystem fs;
  // Two levels are missing, so the search has to climb twice before it reaches the temporary
  // folder.
  auto space = fs.free_space(t / "not" / "yet");
  ASSERT_TRUE(space) << space.error().message();
  EXPECT_GT(*space, 0u);
}

TEST(LinuxFileSystem, CreateDirectoriesOverAFileFails) {
  TempFolder t;
  write_file(t / "file", "");
  LinuxFileSystem fs;
  // Below a file the kernel answers ENOTDIR, and at the file itself EEXIST; neither is taken for
  // an existing folder.
  EXPECT_EQ(fs.create_directories(t / "file" / "sub").error().code, ENOTDIR);
  EXPECT_EQ(fs.create_directories(t / "file").error().code, EEXIST);
  EXPECT_TRUE(fs.create_directories(t / "x" / "y" / "z"));
  // Asking again for a folder that exists succeeds.
  EXPECT_TRUE(fs.create_directories(t / "x" / "y"));
}

// The program's own folders: each one made is the user's alone, whatever the umask lets
// through; one that exists keeps its mode, and so does the folder a link names. Other
// folders (the games') follow the umask.
TEST(LinuxFileSystem, PrivateDirectoriesAreTheUsersAloneWhereTheyAreMade) {
  // Under this umask 0777 becomes 0755 while 0700 stays 0700, so the two kinds of folder can be
  // told apart below.
  ScopedUmask usual(022);
  TempFolder t;
  std::filesystem::create_directories(t / "shared" / "kept");
  ::chmod((t / "shared").c_str(), 0755);
  ::chmod((t / "shared" / "kept").c_str(), 0751);
  std::filesystem::create_directory_symlink(t / "shared" / "kept", t / "link");
  LinuxFileSystem fs;
  // The first two make new folders, the next two name an existing one, directly and through the
  // link, and the last makes "through" inside the link's target, which is why the table looks for
  // it under "shared/kept".
  for (const char* made : {"shared/new/deeper", "shared/kept/inside", "shared/kept", "link", "link/through"})
    EXPECT_TRUE(fs.create_private_directories(t / made)) << made;
  // Goes through the ordinary call, so the missing parent "games" must get 0755 as well.
  EXPECT_TRUE(fs.create_directories(t / "shared" / "games" / "star-run"));

  struct Case {
    const char* folder;
    const char* mode;
  } cases[] = {
      {"shared", "755"},       {"shared/new", "700"},         {"shared/new/deeper", "700"},
      {"shared/kept", "751"},  {"shared/kept/inside", "700"}, {"shared/kept/through", "700"},
      {"shared/games", "755"}, {"shared/games/star-run", "755"},
  };
  for (const auto& c : cases) EXPECT_EQ(mode_of(t / c.folder), c.mode) << c.folder;
  // The link must survive, not be replaced by a folder of its own.
  EXPECT_TRUE(std::filesystem::is_symlink(t / "link"));

  write_file(t / "file", "");
  EXPECT_EQ(fs.create_private_directories(t / "file" / "sub").error().code, ENOTDIR);
  EXPECT_EQ(fs.create_private_directories(t / "file").error().code, EEXIST);
}

TEST(AtomicReplace, FailingRenameKeepsTheOldFile) {
  TempFolder t;
  write_file(t / "list.json", "old");
  FaultyFileSystem fs;
  // Only the last step fails: the new text can be written to the temporary file, but it must not
  // reach the real name.
  fs.fail(FsOp::rename, EIO);
  EXPECT_FALSE(replace_file_atomically(fs, t / "list.json", t / "list.json.tmp", "new"));
  EXPECT_EQ(read_file(t / "list.json"), "old");
  // With the fault gone the same call succeeds, so what the failed attempt left behind does not
  // block the next one.
  fs.clear();
  EXPECT_TRUE(replace_file_atomically(fs, t / "list.json", t / "list.json.tmp", "new"));
  EXPECT_EQ(read_file(t / "list.json"), "new");
}

TEST(TextFiles, InvalidUtf8IsItsOwnError) {
  TempFolder t;
  // 0xC3 opens a two-byte character, but 0x28 is "(" and not a continuation byte, so the pair is
  // invalid.
  write_file(t / "bad", "\xC3\x28");
  LinuxFileSystem fs;
  EXPECT_EQ(read_text_file(fs, t / "bad").error().message(), "stream did not contain valid UTF-8");
  // 0xFF occurs nowhere in UTF-8 and turns into the replacement character U+FFFD, three bytes
  // long. The literals are split because a "b" right after the escape would be read as another hex
  // digit.
  EXPECT_EQ(path_text(Path("a\xFF" "b")), "a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace ulvara
