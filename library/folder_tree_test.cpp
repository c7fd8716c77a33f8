/*
 * Exercises copy_dir_recursive and dir_size_recursive on real temporary trees, going through a
 * FaultyFileSystem that either has no fault set or fails a chosen operation on chosen paths. The
 * tests typically build a source tree, run one call, then compare the returned value or error text
 * and snapshots of the folders on disk. The size checks depend on the exact bytes that
 * make_game_tree writes, so changing that tree means changing the expected sums as well. Cases
 * that need special rights, such as device nodes and bind mounts, are skipped where the system
 * refuses them.
 */
#include "library/folder_tree.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "tests/support/faulty_file_system.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tree_snapshot.h"

namespace ulvara {
namespace {

namespace fs = std::filesystem;
using testing::FaultyFileSystem;
using testing::FsOp;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Keys are paths below the root. A file's value starts with its permission bits in decimal and
// goes on with its content, as "420 old" further down shows (0644 is 420), so comparing two
// snapshots compares modes as well as bytes.
std::map<std::string, std::string> snapshot(const Path& root) { return testing::tree_snapshot(root, true); }

// Sets exactly the mode it is given, which need not be executable: save.dat gets 0600 through it.
void make_executable(const Path& path, mode_t mode) { ::chmod(path.c_str(), mode); }

// A small game folder: files at several depths, an empty folder, distinct permission bits.
void make_game_tree(const Path& root) {
  // These 7 bytes and the 70000 of level1.pak are the whole size of the tree, since save.dat is
  // empty; the size tests expect 7 + 70000.
  write_file(root / "Game.exe", "MZ game");
  make_executable(root / "Game.exe", 0755);
  write_file(root / "data" / "level1.pak", std::string(70000, 'x'));
  write_file(root / "data" / "deep" / "er" / "save.dat", "");
  make_executable(root / "data" / "deep" / "er" / "save.dat", 0600);
  fs::create_directories(root / "empty" / "inner-empty");
  ::chmod((root / "data" / "deep").c_str(), 0750);
}

bool make_socket(const Path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string text = path.string();
  // The strict bound keeps one byte of the zeroed sun_path free, so the copied path stays
  // terminated.
  if (fd < 0 || text.size() >= sizeof address.sun_path) return false;
  std::copy(text.begin(), text.end(), address.sun_path);
  // bind is what creates the socket's entry in the folder, and closing the descriptor does not
  // remove it, so the walk still finds it.
  bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// Mounts `folder` onto `mount_point` for the guard's life; skips the test where that is not
// permitted.
class BindMount {
 public:
  BindMount(const Path& folder, const Path& mount_point) : point_(mount_point) {
    // An ordinary user usually gets an error here, which is kept as a flag instead of failing the
    // test.
    mounted_ = ::mount(folder.c_str(), mount_point.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }
  ~BindMount() {
    // MNT_DETACH takes the mount out of the tree at once even if something still uses it, so the
    // temporary folder can be removed afterwards.
    if (mounted_) ::umount2(point_.c_str(), MNT_DETACH);
  }
  // The test has to ask and skip by itself, because GTEST_SKIP returns only from the function it
  // stands in.
  bool mounted() const { return mounted_; }

 private:
  Path point_;
  bool mounted_;
};

TEST(CopyDirRecursive, ReproducesFilesFoldersAndPermissionBits) {
  TempFolder t;
  make_game_tree(t / "src");
  FaultyFileSystem real;
  ASSERT_TRUE(copy_dir_recursive(real, t / "src", t / "missing" / "parents" / "dst"));
  // Folder modes can be equal only because the folders of this tree already have the owner's
  // rights: 0750 | 0700 is still 0750.
  EXPECT_EQ(snapshot(t / "missing" / "parents" / "dst"), snapshot(t / "src"));

  // An empty folder gives an empty folder.
  fs::create_directories(t / "void");
  ASSERT_TRUE(copy_dir_recursive(real, t / "void", t / "void-copy"));
  EXPECT_TRUE(fs::is_directory(t / "void-copy"));
  EXPECT_TRUE(fs::is_empty(t / "void-copy"));
}

TEST(CopyDirRecursive, KeepsOwnerRightsOnReadOnlyFolders) {
  TempFolder t;
  write_file(t / "src" / "locked" / "f", "x");
  ::chmod((t / "src" / "locked").c_str(), 0555);
  FaultyFileSystem real;
  ASSERT_TRUE(copy_dir_recursive(real, t / "src", t / "dst"));
  struct stat st;
  ::lstat((t / "dst" / "locked").c_str(), &st);
  // (0555 & 0777) | 0700 gives 0755. The added write right is also needed during the copy, because
  // `f` is created inside after the folder's mode has been set.
  EXPECT_EQ(st.st_mode & 0777, 0755u);  // read-only for others, still removable by the launcher
  EXPECT_EQ(read_file(t / "dst" / "locked" / "f"), "x");
}

TEST(CopyDirRecursive, WalksATreeDeeperThanARecursionWouldLike) {
  TempFolder t;
  Path deep = t / "src";
  fs::create_directory(deep);
  // `/=` changes `deep` itself, so each round creates one level further down and `deep` ends as
  // the innermost folder.
  for (int i = 0; i < 300; ++i) fs::create_directory(deep /= "d");
  write_file(deep / "bottom.txt", "bottom");
  FaultyFileSystem real;
  ASSERT_TRUE(copy_dir_recursive(real, t / "src", t / "dst"));
  Path copied = t / "dst";
  for (int i = 0; i < 300; ++i) copied /= "d";
  EXPECT_EQ(read_file(copied / "bottom.txt"), "bottom");
  EXPECT_EQ(dir_size_recursive(real, t / "src").value(), 6u);
}

TEST(CopyDirRecursive, RefusesLinksAndSpecialFilesAnywhereInTheTree) {
  struct Case {
    std::string name;
    std::function<bool(const Path& src, const Path& outside)> plant;  // false: not possible here
    std::string message;
  };
  const Case cases[] = {
      {"link to a file",
       [](const Path& src, const Path& outside) {
         fs::create_symlink(outside / "secret.txt", src / "data" / "deep" / "secret.txt");
         return true;
       },
       kSymbolicLinkInTreeText},
      {"link to a folder",
       [](const Path& src, const Path& outside) {
         fs::create_directory_symlink(outside, src / "data" / "outside");
         return true;
       },
       kSymbolicLinkInTreeText},
      {"dangling link",
       [](const Path& src, const Path&) {
         // The target does not exist, so the refusal must come from the entry's own kind and not
         // from looking at what it points to.
         fs::create_symlink("nowhere", src / "empty" / "dangling");
         return true;
       },
       kSymbolicLinkInTreeText},
      {"named pipe",
       [](const Path& src, const Path&) { return ::mkfifo((src / "data" / "pipe").c_str(), 0644) == 0; },
       kSpecialFileInTreeText},
      {"socket", [](const Path& src, const Path&) { return make_socket(src / "sock"); }, kSpecialFileInTreeText},
      {"device",
       [](const Path& src, const Path&) {
         return ::mknod((src / "data" / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
       },
       kSpecialFileInTreeText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder t;
    make_game_tree(t / "src");
    write_file(t / "outside" / "secret.txt", "secret");
    if (!c.plant(t / "src", t / "outside")) continue;  // e.g. no right to make a device node
    // Taken after planting, so the comparison below also shows that the planted entry itself was
    // left alone.
    auto before = snapshot(t / "src");
    FaultyFileSystem real;
    auto copied = copy_dir_recursive(real, t / "src", t / "dst");
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), c.message);
    EXPECT_EQ(snapshot(t / "src"), before);
    EXPECT_TRUE(fs::is_directory(t / "dst"));  // the copy itself removes nothing
    // How much was copied before the refusal depends on the listing order, so whatever is there is
    // checked: no value may begin with "link", and none may hold the content of the file outside.
    for (const auto& [name, kind] : snapshot(t / "dst")) {
      EXPECT_NE(kind.rfind("link", 0), 0u) << name;
      EXPECT_EQ(kind.find("secret"), std::string::npos) << name;
    }
  }
}

TEST(CopyDirRecursive, MergesIntoAnExistingDestinationWithoutWritingThroughLinks) {
  TempFolder t;
  write_file(t / "src" / "same.txt", "new");
  write_file(t / "src" / "linked.txt", "new");
  write_file(t / "src" / "sub" / "added.txt", "added");
  write_file(t / "dst" / "same.txt", "old");
  write_file(t / "dst" / "other.txt", "other");
  write_file(t / "dst" / "sub" / "kept.txt", "kept");
  write_file(t / "outside.txt", "outside");
  // copy_file reports that the name exists, so the copy goes to a partial file that is renamed
  // over the link. Writing through the link would change outside.txt, which the last check rules
  // out.
  fs::create_symlink(t / "outside.txt", t / "dst" / "linked.txt");

  FaultyFileSystem real;
  ASSERT_TRUE(copy_dir_recursive(real, t / "src", t / "dst"));
  EXPECT_EQ(read_file(t / "dst" / "same.txt"), "new");
  EXPECT_EQ(read_file(t / "dst" / "other.txt"), "other");
  EXPECT_EQ(read_file(t / "dst" / "sub" / "kept.txt"), "kept");
  EXPECT_EQ(read_file(t / "dst" / "sub" / "added.txt"), "added");
  EXPECT_FALSE(fs::is_symlink(t / "dst" / "linked.txt"));
  EXPECT_EQ(read_file(t / "dst" / "linked.txt"), "new");
  EXPECT_EQ(read_file(t / "outside.txt"), "outside");
}

TEST(CopyDirRecursive, AFailedReplacementKeepsTheOldFileAndLeavesNoPartialFile) {
  TempFolder t;
  write_file(t / "src" / "same.txt", "new");
  write_file(t / "dst" / "same.txt", "old");
  FaultyFileSystem faulty;
  // Without a path filter the fault applies to any rename; the one reached here moves the finished
  // partial file over same.txt.
  faulty.fail(FsOp::rename, EIO);
  auto copied = copy_dir_recursive(faulty, t / "src", t / "dst");
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), "Could not copy " + (t / "src" / "same.txt").string() + ": " + io_error_text(EIO));
  // The exact map proves two things at once: the old content survived, and no entry with the
  // partial suffix is left.
  EXPECT_EQ(snapshot(t / "dst"), (std::map<std::string, std::string>{{"same.txt", "420 old"}}));
}

TEST(CopyDirRecursive, NeverEntersTheSameFolderTwice) {
  TempFolder t;
  make_game_tree(t / "src");
  FaultyFileSystem real;
  // Copying a folder into itself would read its own output without end.
  auto into_itself = copy_dir_recursive(real, t / "src", t / "src" / "data" / "copy");
  // The destination is created and marked as visited before the walk starts, so reaching it
  // through `data` makes open_frame refuse it.
  ASSERT_FALSE(into_itself);
  EXPECT_EQ(into_itself.error(), kFolderReachedTwiceText);

  TempFolder m;
  make_game_tree(m / "src");
  fs::create_directories(m / "src" / "empty" / "loop");
  // Declared after `m`, so it is destroyed first and the mount is gone before the temporary folder
  // is cleaned up.
  BindMount loop(m / "src", m / "src" / "empty" / "loop");
  if (!loop.mounted()) GTEST_SKIP() << "bind mounts are not permitted here";
  auto looped = copy_dir_recursive(real, m / "src", m / "dst");
  ASSERT_FALSE(looped);
  // The mounted folder has the device and inode of `src`, which was marked as visited when the
  // walk began.
  EXPECT_EQ(looped.error(), kFolderReachedTwiceText);
  EXPECT_EQ(dir_size_recursive(real, m / "src").value(), 7u + 70000u);  // the loop counted once
}

TEST(CopyDirRecursive, AFailingStepEndsTheCopyWithItsSystemText) {
  struct Case {
    std::string name;
    FsOp op;
    int code;
    std::string path_end;  // the fault hits paths ending in this name
    // Left empty where the error comes back as plain system text: creating, examining or listing a
    // folder, and the final sync. Only failures of copy_one_file and make_copy_folder get the
    // "Could not copy" prefix.
    std::string not_copied;  // the source that the text names, below "src"
  };
  const Case cases[] = {
      {"destination cannot be created", FsOp::create_directories, EACCES, "dst"},
      {"source folder cannot be listed", FsOp::list_directory_with_status, EIO, "src"},
      {"sub-folder cannot be listed", FsOp::list_directory_with_status, EACCES, "er"},
      {"sub-folder cannot be created", FsOp::create_directory, EDQUOT, "deep", "data/deep"},
      {"sub-folder mode cannot be set", FsOp::open, EROFS, "deep", "data/deep"},
      {"file cannot be copied", FsOp::copy_file, ENOSPC, "level1.pak", "data/level1.pak"},
      {"destination cannot be examined", FsOp::status, EIO, "dst"},
      {"a copied file cannot be forced to disk", FsOp::file_sync, EIO, "level1.pak"},
      {"a copied folder cannot be forced to disk", FsOp::sync_directory, EIO, "deep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder t;
    make_game_tree(t / "src");
    auto before = snapshot(t / "src");
    FaultyFileSystem faulty;
    // Only the last path component is compared, so a name such as "deep" matches in source and
    // destination alike; the operation decides which side is hit.
    faulty.fail(c.op, c.code, [&](const Path& p) { return p.filename() == c.path_end; });
    auto copied = copy_dir_recursive(faulty, t / "src", t / "dst");
    ASSERT_FALSE(copied);
    if (c.not_copied.empty()) EXPECT_EQ(copied.error(), io_error_text(c.code));
    else EXPECT_EQ(copied.error(),
                   fmt::format("Could not copy {}: {}", (t / "src" / c.not_copied).string(), io_error_text(c.code)));
    EXPECT_EQ(snapshot(t / "src"), before);
  }

  TempFolder t;
  FaultyFileSystem real;
  EXPECT_EQ(copy_dir_recursive(real, t / "absent", t / "dst").error(), io_error_text(ENOENT));
  write_file(t / "plain-file", "x");
  // Examining a plain file succeeds, so this error comes from trying to list it as a folder.
  EXPECT_EQ(copy_dir_recursive(real, t / "plain-file", t / "dst2").error(), io_error_text(ENOTDIR));
}

// The few-file copies of the folder commands are checked file by file (DurableTrees); a copy
// of many files goes to disk by one sync of its volume, before the copy answers.
TEST(CopyDirRecursive, ACopyOfManyFilesIsOnDiskByOneSyncOfItsVolume) {
  TempFolder t;
  // `<=` writes one file more than the limit, which is what makes the sync switch from single
  // files to the whole volume.
  for (size_t i = 0; i <= kFilesSyncedOneByOne; ++i) write_file(t / "src" / "assets" / std::to_string(i), "x");
  FaultyFileSystem faulty;
  faulty.keep_journal();
  ASSERT_TRUE(copy_dir_recursive(faulty, t / "src", t / "dst"));
  auto journal = faulty.journal();
  // A single entry means that no file or folder was also synced on its own.
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].op, FsOp::sync_volume);
  EXPECT_EQ(journal[0].path, t / "dst");
  EXPECT_EQ(journal[0].names.size(), kFilesSyncedOneByOne + 2);  // the folder and its files

  faulty.fail(FsOp::sync_volume, EIO);
  EXPECT_EQ(copy_dir_recursive(faulty, t / "src", t / "dst2").error(), io_error_text(EIO));
}

TEST(DirSizeRecursive, AddsFileSizesAndStepsOverLinks) {
  TempFolder t;
  FaultyFileSystem real;
  fs::create_directories(t / "empty");
  EXPECT_EQ(dir_size_recursive(real, t / "empty").value(), 0u);

  make_game_tree(t / "game");
  write_file(t / "outside" / "big.bin", std::string(5000, 'b'));
  fs::create_symlink(t / "outside" / "big.bin", t / "game" / "data" / "big-link");
  fs::create_directory_symlink(t / "outside", t / "game" / "empty" / "outside-link");
  ASSERT_EQ(::mkfifo((t / "game" / "pipe").c_str(), 0644), 0);
  // Neither link adds the 5000 bytes outside. The pipe is not skipped: its reported size is added,
  // and the sum holds because that is 0.
  EXPECT_EQ(dir_size_recursive(real, t / "game").value(), 7u + 70000u);

  // A link given as the folder itself is walked.
  fs::create_directory_symlink(t / "game", t / "game-link");
  EXPECT_EQ(dir_size_recursive(real, t / "game-link").value(), 7u + 70000u);
}

TEST(DirSizeRecursive, CountsLargeFilesInFullAndSaturates) {
  TempFolder t;
  write_file(t / "game" / "huge.bin", "");
  fs::resize_file(t / "game" / "huge.bin", 5ull << 30);  // sparse, costs no space
  write_file(t / "game" / "small.bin", "12345");
  FaultyFileSystem real;
  // 5 << 30 is 5368709120, above what 32 bits can hold, so a narrower total would show here.
  EXPECT_EQ(dir_size_recursive(real, t / "game").value(), (5ull << 30) + 5u);

  FaultyFileSystem reported;
  write_file(t / "game" / "sub" / "another.bin", "");
  reported.set_reported_size([](const Path& p) { return p.extension() == ".bin"; }, 1ull << 63);
  // Three files report 2^63 each. At the second, the room left is 2^63 - 1, less than its size, so
  // the total becomes the maximum; at the third the room is 0 and it stays there.
  EXPECT_EQ(dir_size_recursive(reported, t / "game").value(), UINT64_MAX);
}

TEST(DirSizeRecursive, AFailureEndsTheWalkWithItsSystemText) {
  struct Case {
    std::string name;
    FsOp op;
    int code;
    std::string path_end;
    Result<uint64_t> expected;
  };
  // The three cases fail at different places: listing the top folder in open_frame, listing a
  // sub-folder inside the loop, and examining the top folder before any frame exists.
  const Case cases[] = {
      {"folder cannot be listed", FsOp::list_directory_with_status, EACCES, "game", fail(io_error_text(EACCES))},
      {"sub-folder cannot be listed", FsOp::list_directory_with_status, EIO, "deep", fail(io_error_text(EIO))},
      {"folder cannot be opened", FsOp::status, ENOENT, "game", fail(io_error_text(ENOENT))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder t;
    make_game_tree(t / "game");
    FaultyFileSystem faulty;
    faulty.fail(c.op, c.code, [&](const Path& p) { return p.filename() == c.path_end; });
    // Compares whole results, so a partial sum returned in place of the error would fail the
    // check.
    EXPECT_EQ(dir_size_recursive(faulty, t / "game"), c.expected);
  }
}

}  // namespace
}  // namespace ulvara
