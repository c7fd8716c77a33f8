/*
 * Carries out file and folder operations as direct Linux system calls and turns a failing call's
 * errno into an error result. Calls that a signal may interrupt go through retry, and Descriptor
 * closes what was opened on each way out. Paths are looked up afresh by LinuxFileSystem, whereas a
 * LinuxFolderHandle works relative to a folder it holds open, so a later rename or link at the old
 * path does not redirect it. Both kinds of listing share read_directory_at. Since errors travel
 * through errno, it must be read or saved before another call can overwrite it.
 */
#include "platform/linux_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace ulvara {
namespace {

EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::file;
  if (S_ISDIR(mode)) return EntryKind::directory;
  if (S_ISLNK(mode)) return EntryKind::symlink;
  return EntryKind::other;
}

FileStatus status_of(const struct stat& st) {
  auto modified = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  // The mount is not filled in here, as struct stat does not carry it; descriptor_status adds it.
  return {kind_of(st.st_mode), static_cast<uint64_t>(st.st_size), st.st_mode, st.st_dev, st.st_ino,
          std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(modified))};
}

// Retries a call that a signal interrupted.
template <class F>
auto retry(F call) {
  // The call reports failure as -1 with errno set; other errors than EINTR go back to the caller
  // with errno untouched.
  decltype(call()) r;
  do r = call();
  while (r == -1 && errno == EINTR);
  return r;
}

// Owns one descriptor and closes it at the end of its scope. It cannot be copied, since two owners
// would close the same number twice, the second time perhaps a file opened since.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { if (fd_ >= 0) ::close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { int fd = fd_; fd_ = -1; return fd; }
  // Closes early so that the caller sees the error, which the destructor drops. The number is
  // given up first, so a second close() or the destructor does nothing.
  SysStatus close() {
    int fd = release();
    // Linux has released the descriptor even when close reports EINTR, so that counts as closed
    // and is not retried.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return sys_fail_last();
    return {};
  }
 private:
  int fd_;
};

// One write may take only part of the data: of 10 bytes it may accept 6, and the next round then
// starts at the seventh with 4 left.
SysStatus write_all_fd(int fd, const void* data, size_t size) {
  auto p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = retry([&] { return ::write(fd, p, size); });
    if (n < 0) return sys_fail_last();
    p += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

class LinuxFile final : public File {
 public:
  explicit LinuxFile(int fd) : fd_(fd) {}

  // May return fewer bytes than asked for; 0 for a non-empty request means the end of the file.
  SysResult<size_t> read(void* buffer, size_t size) override {
    ssize_t n = retry([&] { return ::read(fd_.get(), buffer, size); });
    if (n < 0) return sys_fail_last();
    return static_cast<size_t>(n);
  }
  // Reads at the given offset without using or moving the position that read and seek share.
  SysResult<size_t> read_at(void* buffer, size_t size, uint64_t offset) override {
    ssize_t n = retry([&] { return ::pread(fd_.get(), buffer, size, static_cast<off_t>(offset)); });
    if (n < 0) return sys_fail_last();
    return static_cast<size_t>(n);
  }
  SysStatus write_all(const void* data, size_t size) override { return write_all_fd(fd_.get(), data, size); }
  SysStatus seek(uint64_t offset) override {
    if (::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return sys_fail_last();
    return {};
  }
  SysResult<FileStatus> status() override {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) return sys_fail_last();
    return status_of(st);
  }
  SysStatus truncate(uint64_t size) override {
    if (retry([&] { return ::ftruncate(fd_.get(), static_cast<off_t>(size)); }) != 0) return sys_fail_last();
    return {};
  }
  SysStatus allocate(uint64_t size) override {
    // The kernel refuses a length of zero with EINVAL, so there is nothing to ask for.
    if (size == 0) return {};
    int rc = retry([&] { return ::fallocate(fd_.get(), 0, 0, static_cast<off_t>(size)); });
    if (rc == 0) return {};
    if (errno != EOPNOTSUPP) return sys_fail_last();
    // A file system without fallocate: extending the length still reserves the name's size.
    return truncate(size);
  }
  SysStatus sync() override {
    if (::fsync(fd_.get()) != 0) return sys_fail_last();
    return {};
  }
  // Only starts the writing of dirty pages, from offset 0 to the end of the file, without waiting
  // for it. It gives no durability, so a failure is ignored; sync() is the call that waits.
  void start_writeback() override { (void)::sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE); }
  SysStatus set_mode(mode_t mode) override {
    if (::fchmod(fd_.get(), mode) != 0) return sys_fail_last();
    return {};
  }
  int descriptor() const override { return fd_.get(); }

 private:
  Descriptor fd_;
};

// Both exclusive and replacing writes refuse a link as the last part of the path; exclusive also
// fails when the name exists. read_write creates a missing file but keeps the contents of an
// existing one.
int open_flags(OpenMode mode) {
  switch (mode) {
    case OpenMode::read: return O_RDONLY;
    case OpenMode::write_truncate: return O_WRONLY | O_CREAT | O_TRUNC;
    case OpenMode::write_exclusive: return O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    case OpenMode::read_write: return O_RDWR | O_CREAT;
    case OpenMode::write_replace: return O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
  }
  return O_RDONLY;
}

// Copies from the current positions of both descriptors to the end of the source. Null offsets
// make copy_file_range advance those positions, so the read loop can take over wherever the first
// loop stopped without losing or repeating bytes.
SysStatus copy_contents(int from, int to, uint64_t size) {
  // copy_file_range lets the kernel (or a reflink-capable file system) do the work.
  uint64_t left = size;
  while (left > 0) {
    ssize_t n = retry([&] { return ::copy_file_range(from, nullptr, to, nullptr, left, 0); });
    if (n < 0) {
      // These errors say that this pair of files cannot be copied in the kernel, not that the data
      // is bad, so plain reading and writing is tried instead.
      if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) break;
      return sys_fail_last();
    }
    if (n == 0) return {};  // the source shrank; what was there is copied
    left -= static_cast<uint64_t>(n);
  }
  // Whatever copy_file_range left (another file system, a source that grew) goes by read.
  static thread_local std::unique_ptr<char[]> buffer(new char[1 << 20]);
  for (;;) {
    ssize_t n = retry([&] { return ::read(from, buffer.get(), 1 << 20); });
    if (n < 0) return sys_fail_last();
    if (n == 0) return {};
    if (auto s = write_all_fd(to, buffer.get(), static_cast<size_t>(n)); !s) return s;
  }
}

}  // namespace

// Follows links: a link to a folder is reported as that folder, and a broken link fails with
// ENOENT.
SysResult<FileStatus> LinuxFileSystem::status(const Path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return sys_fail_last();
  return status_of(st);
}

// Reports a link itself, even when its target is missing.
SysResult<FileStatus> LinuxFileSystem::link_status(const Path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return sys_fail_last();
  return status_of(st);
}

// Calls `on_entry(directory_fd, entry)` for every entry but "." and ".." of the folder open as
// `fd` (which it takes and closes); a failing call ends the listing with its error.
template <class OnEntry>
SysStatus read_directory_at(int fd, OnEntry on_entry) {
  // Lets callers pass the result of open directly; errno still holds the reason for its failure.
  if (fd < 0) return sys_fail_last();
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    // fdopendir takes the descriptor only when it succeeds, so here it must still be closed, and
    // close may overwrite errno.
    int error = errno;
    ::close(fd);
    return sys_fail(error);
  }
  for (;;) {
    // readdir returns null both at the end and on an error; only errno tells them apart, so it has
    // to be zero before the call.
    errno = 0;
    struct dirent* e = ::readdir(dir);
    if (!e) break;
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (auto handled = on_entry(::dirfd(dir), *e); !handled) {
      ::closedir(dir);
      return handled;
    }
  }
  int error = errno;
  ::closedir(dir);
  if (error != 0) return sys_fail(error);
  return {};
}

template <class OnEntry>
SysStatus read_directory(const Path& path, OnEntry on_entry) {
  return read_directory_at(retry([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }), on_entry);
}

// Names and kinds (never following a link) of the folder open as `fd`, which it takes.
static SysResult<std::vector<DirEntry>> list_entries_at(int fd) {
  std::vector<DirEntry> entries;
  auto listed = read_directory_at(fd, [&](int dir_fd, const struct dirent& e) -> SysStatus {
    EntryKind kind = EntryKind::other;
    // The kind usually comes with the entry and costs no further call. Some file systems answer
    // DT_UNKNOWN, and then the entry is looked up; if that fails it is still listed, as other.
    switch (e.d_type) {
      case DT_REG: kind = EntryKind::file; break;
      case DT_DIR: kind = EntryKind::directory; break;
      case DT_LNK: kind = EntryKind::symlink; break;
      case DT_UNKNOWN: {
        struct stat st;
        if (::fstatat(dir_fd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) kind = kind_of(st.st_mode);
        break;
      }
      default: break;
    }
    entries.push_back({std::string(e.d_name), kind});
    return {};
  });
  if (!listed) return std::unexpected(listed.error());
  return entries;
}

SysResult<std::vector<DirEntry>> LinuxFileSystem::list_directory(const Path& path) {
  return list_entries_at(retry([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
}

// Takes the status of a link itself, not of its target. An entry that vanishes during the listing
// is left out, while another status error fails the whole listing.
SysResult<std::vector<DirEntryStatus>> LinuxFileSystem::list_directory_with_status(const Path& path) {
  std::vector<DirEntryStatus> entries;
  auto listed = read_directory(path, [&](int dir_fd, const struct dirent& e) -> SysStatus {
    // Relative to the open folder: no path lookup per entry.
    struct stat st;
    if (::fstatat(dir_fd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return {};  // removed since readdir saw it
      return sys_fail_last();
    }
    entries.push_back({std::string(e.d_name), status_of(st)});
    return {};
  });
  if (!listed) return std::unexpected(listed.error());
  return entries;
}

namespace {

// The status of an open descriptor, with the mount it lies in where the system tells.
SysResult<FileStatus> descriptor_status(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return sys_fail_last();
  FileStatus status = status_of(st);
  struct statx sx;
  // The mask is checked because a kernel can accept the call without filling in the mount; the
  // status then keeps its default for it.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) == 0 && (sx.stx_mask & STATX_MNT_ID))
    status.mount = sx.stx_mnt_id;
  return status;
}

// Acts on entries of the one folder it holds, whatever its old path names later. Names are copied
// into strings because a string_view need not end in the zero byte that the system calls expect.
class LinuxFolderHandle final : public FolderHandle {
 public:
  explicit LinuxFolderHandle(int fd) : fd_(fd) {}

  SysResult<FileStatus> status() override { return descriptor_status(fd_.get()); }
  SysResult<FileStatus> entry_status(std::string_view name) override {
    struct stat st;
    if (::fstatat(fd_.get(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return sys_fail_last();
    return status_of(st);
  }
  SysResult<std::vector<DirEntry>> list() override {
    // A descriptor of its own, opened for reading: the listing needs the right to read the folder.
    return list_entries_at(retry([&] { return ::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  }
  // A link under this name fails with ENOTDIR instead of being followed, so a walk down a tree
  // stays inside it.
  SysResult<std::unique_ptr<FolderHandle>> open_directory(std::string_view name) override {
    int fd = retry([&] {
      return ::openat(fd_.get(), std::string(name).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    if (fd < 0) return sys_fail_last();
    return std::unique_ptr<FolderHandle>(new LinuxFolderHandle(fd));
  }
  SysStatus rename_no_replace(std::string_view from, std::string_view to) override {
    if (::renameat2(fd_.get(), std::string(from).c_str(), fd_.get(), std::string(to).c_str(), RENAME_NOREPLACE) != 0)
      return sys_fail_last();
    return {};
  }
  // Without AT_REMOVEDIR the call refuses a folder, and it removes a link rather than its target.
  SysStatus remove_file(std::string_view name) override {
    if (::unlinkat(fd_.get(), std::string(name).c_str(), 0) != 0) return sys_fail_last();
    return {};
  }
  SysStatus remove_directory(std::string_view name) override {
    if (::unlinkat(fd_.get(), std::string(name).c_str(), AT_REMOVEDIR) != 0) return sys_fail_last();
    return {};
  }
  SysStatus sync() override {
    // fsync does not work on a path descriptor, so the same folder is opened once more for reading
    // through its own ".".
    Descriptor folder(retry([&] { return ::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (folder.get() < 0) return sys_fail_last();
    if (::fsync(folder.get()) != 0) return sys_fail_last();
    return folder.close();
  }

 private:
  Descriptor fd_;  // a path descriptor: holding a folder needs no right to read it
};

}  // namespace

// follow_last decides only about a link at the end of the path; links in earlier parts are
// followed either way.
SysResult<std::unique_ptr<FolderHandle>> LinuxFileSystem::open_directory(const Path& path, bool follow_last) {
  int flags = O_PATH | O_DIRECTORY | O_CLOEXEC | (follow_last ? 0 : O_NOFOLLOW);
  int fd = retry([&] { return ::open(path.c_str(), flags); });
  if (fd < 0) return sys_fail_last();
  return std::unique_ptr<FolderHandle>(new LinuxFolderHandle(fd));
}

// Resolves links and dots to an absolute path; a missing part makes it fail.
SysResult<Path> LinuxFileSystem::canonical(const Path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return sys_fail_last();
  Path result(resolved);
  // realpath allocates the text with malloc when it is given no buffer, so it must go back through
  // free.
  std::free(resolved);
  return result;
}

SysResult<uint64_t> LinuxFileSystem::free_space(const Path& path) {
  // The nearest existing ancestor stands for a folder that is not created yet.
  Path probe = path.empty() ? Path(".") : path;
  for (;;) {
    struct statvfs vfs;
    if (::statvfs(probe.c_str(), &vfs) == 0)
      return static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
    // Only a missing path leads upwards. With just /data present, "/data/new/game" is tried, then
    // "/data/new", and "/data" answers; a relative "new/game" ends at ".".
    if (errno != ENOENT || !probe.has_relative_path()) return sys_fail_last();
    Path parent = probe.parent_path();
    if (parent == probe || parent.empty()) parent = probe.is_absolute() ? Path("/") : Path(".");
    // Ends the loop when there is no higher folder to try.
    if (parent == probe) return sys_fail_last();
    probe = parent;
  }
}

// Makes one folder only; an existing one gives EEXIST, unlike in create_directories.
SysStatus LinuxFileSystem::create_directory(const Path& path) {
  if (::mkdir(path.c_str(), 0777) != 0) return sys_fail_last();
  return {};
}

namespace {

// The folder and its missing parents, each new one made with `mode` (less the umask); an
// existing folder is left as it is.
SysStatus make_directories(const Path& path, mode_t mode) {
  if (path.empty()) return {};
  auto is_directory = [&] {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  if (::mkdir(path.c_str(), mode) == 0) return {};
  // Saved because the checks below make further calls that overwrite errno.
  int error = errno;
  if (error == ENOENT) {
    Path parent = path.parent_path();
    if (parent.empty() || parent == path) return sys_fail(error);
    // For "x/y/z" with nothing there, this recurses to "x", which succeeds, then makes "x/y" and
    // last "x/y/z" on the way back.
    if (auto made = make_directories(parent, mode); !made) return made;
    if (::mkdir(path.c_str(), mode) == 0) return {};
    error = errno;
  }
  // Covers a folder that was there before or that another process made in between; stat follows
  // links, so a link to a folder counts too. A plain file at the path leaves the mkdir error,
  // EEXIST.
  if (is_directory()) return {};
  return sys_fail(error);
}

}  // namespace

SysStatus LinuxFileSystem::create_directories(const Path& path) { return make_directories(path, 0777); }

SysStatus LinuxFileSystem::create_private_directories(const Path& path) { return make_directories(path, 0700); }

SysResult<std::unique_ptr<File>> LinuxFileSystem::open(const Path& path, OpenMode mode) {
  // The 0666 applies only when a file is created and is reduced by the umask; O_CLOEXEC keeps the
  // descriptor out of programs started later.
  int fd = retry([&] { return ::open(path.c_str(), open_flags(mode) | O_CLOEXEC, 0666); });
  if (fd < 0) return sys_fail_last();
  return std::unique_ptr<File>(new LinuxFile(fd));
}

SysResult<std::string> LinuxFileSystem::read_file(const Path& path) {
  Descriptor fd(retry([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (fd.get() < 0) return sys_fail_last();
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return sys_fail_last();
  if (S_ISDIR(st.st_mode)) return sys_fail(EISDIR);
  std::string data;
  // The size is only a hint for the buffer: the loop reads until the end, so a file that grows, or
  // one under /proc that reports 0, is still read whole.
  data.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = retry([&] { return ::read(fd.get(), buffer, sizeof buffer); });
    if (n < 0) return sys_fail_last();
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  return data;
}

SysStatus LinuxFileSystem::write_file(const Path& path, std::string_view data, bool sync) {
  Descriptor fd(retry([&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); }));
  if (fd.get() < 0) return sys_fail_last();
  if (auto s = write_all_fd(fd.get(), data.data(), data.size()); !s) return s;
  if (sync && ::fsync(fd.get()) != 0) return sys_fail_last();
  // Some file systems report a failed write only at close, so its result counts as part of the
  // write.
  return fd.close();
}

SysStatus LinuxFileSystem::rename(const Path& from, const Path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return sys_fail_last();
  return {};
}

// The kernel checks and renames in one step, so no other process can put something at the target
// in between. An existing target gives EEXIST, even an empty folder that a plain rename would
// replace.
SysStatus LinuxFileSystem::rename_no_replace(const Path& from, const Path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return sys_fail_last();
  return {};
}

SysStatus LinuxFileSystem::remove_file(const Path& path) {
  if (::unlink(path.c_str()) != 0) return sys_fail_last();
  return {};
}

SysStatus LinuxFileSystem::remove_directory(const Path& path) {
  if (::rmdir(path.c_str()) != 0) return sys_fail_last();
  return {};
}

// Copies a regular file, never a link, to a name that must not exist yet. A failure after the
// target is created removes the partial copy.
SysStatus LinuxFileSystem::copy_file(const Path& from, const Path& to) {
  Descriptor in(retry([&] { return ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); }));
  if (in.get() < 0) return sys_fail_last();
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return sys_fail_last();
  if (!S_ISREG(st.st_mode)) return sys_fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  // Keeps the permission bits but drops set-user-ID and set-group-ID: 04755 becomes 0755.
  mode_t mode = st.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID);
  Descriptor out(retry([&] {
    // Private to the user while the contents are incomplete; the source's mode is set only after
    // the copy. An existing target fails here, before the clean-up below could remove a file this
    // call did not make.
    return ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }));
  if (out.get() < 0) return sys_fail_last();
  auto copied = copy_contents(in.get(), out.get(), static_cast<uint64_t>(st.st_size));
  if (copied && ::fchmod(out.get(), mode) != 0) copied = sys_fail_last();
  if (copied) copied = out.close();
  if (!copied) {
    // Does nothing if the close above was the step that failed, as the descriptor was given up
    // then.
    out.close();
    ::unlink(to.c_str());
  }
  return copied;
}

// Makes changes to the folder's entries, such as a rename, durable; syncing a file alone does not
// promise that for its name.
SysStatus LinuxFileSystem::sync_directory(const Path& path) {
  Descriptor fd(retry([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (fd.get() < 0) return sys_fail_last();
  if (::fsync(fd.get()) != 0) return sys_fail_last();
  return fd.close();
}

// Flushes the whole file system that holds the path, so one call can serve after many files were
// written.
SysStatus LinuxFileSystem::sync_volume(const Path& path) {
  Descriptor fd(retry([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (fd.get() < 0) return sys_fail_last();
  if (::syncfs(fd.get()) != 0) return sys_fail_last();
  return fd.close();
}

FileSystem& real_file_system() {
  // Built on the first call, which the language makes happen once even when threads race for it.
  static LinuxFileSystem fs;
  return fs;
}

}  // namespace ulvara
