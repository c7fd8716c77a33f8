#include "install/extract_package.h"

#include <zlib.h>

#include <fmt/format.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "install/declared_executable.h"
#include "install/install_texts.h"
#include "install/package_checks.h"
#include "platform/path_components.h"
#include "platform/utf8.h"
#include "records/exe_finder.h"

namespace ulvara {
namespace {

constexpr size_t kCopyBufferSize = 1 << 20;
constexpr uint64_t kReadAheadSize = 2 * kCopyBufferSize;  // a smaller entry is not worth a thread

Status create_staging_folder(FileSystem& fs, const Path& staging) {
  if (staging.has_parent_path()) TRY(fs.create_directories(staging.parent_path()));
  // A fresh folder of our own: never extract into one that is already there.
  TRY(fs.create_directory(staging));
  return {};
}

Status check_free_space(FileSystem& fs, const Path& staging, uint64_t needed) {
  auto free = fs.free_space(staging);
  if (!free) return fail(fmt::format("Could not check installation space: {}", free.error().message()));
  if (*free < needed) return fail(installation_space_error(needed, *free));
  return {};
}

// Reads an entry's data and sums its CRC on a thread of its own, one block ahead of the writer,
// so that reading, the CRC and writing overlap. Two blocks: the writer holds one while the
// reader fills the other.
class EntryReader {
 public:
  explicit EntryReader(ZipEntryData& data) : data_(data), thread_([this] { run(); }) {}
  ~EntryReader() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  EntryReader(const EntryReader&) = delete;
  EntryReader& operator=(const EntryReader&) = delete;

  // The next block of data; empty at the end, when crc() holds the sum of all blocks.
  Result<std::string_view> next() {
    std::unique_lock lock(mutex_);
    if (taken_) {  // hand the previous block back
      slots_[turn_].full = false;
      turn_ ^= 1;
      changed_.notify_all();
    }
    changed_.wait(lock, [&] { return slots_[turn_].full; });
    taken_ = true;
    Slot& slot = slots_[turn_];
    if (!slot.result) return fail(slot.result.error());
    return std::string_view(slot.data.get(), *slot.result);
  }
  uint32_t crc() const { return static_cast<uint32_t>(crc_); }

 private:
  struct Slot {
    std::unique_ptr<char[]> data = std::make_unique<char[]>(kCopyBufferSize);
    Result<size_t> result = 0;
    bool full = false;
  };

  void run() {
    for (int filling = 0;; filling ^= 1) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || !slots_[filling].full; });
        if (stop_) return;
      }
      Slot& slot = slots_[filling];
      auto n = data_.read(slot.data.get(), kCopyBufferSize);
      if (n && *n > 0) crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(slot.data.get()), *n);
      bool last = !n || *n == 0;
      {
        std::lock_guard lock(mutex_);
        slot.result = std::move(n);
        slot.full = true;
      }
      changed_.notify_all();
      if (last) return;
    }
  }

  ZipEntryData& data_;
  Slot slots_[2];
  uLong crc_ = crc32_z(0, nullptr, 0);  // the reader thread's until it hands over the end
  int turn_ = 0;
  bool taken_ = false;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;  // last: starts once the rest is built
};

// Copies the entry's data, trusting neither its declared size nor its data: the bytes are
// counted against the declared size as they come, and the CRC is checked at the end. A large
// entry is read on a second thread while the block before is written.
Status copy_entry_data(ZipEntryData& data, File& out, const ZipEntry& entry, char* buffer) {
  uint64_t written = 0;
  uint32_t crc = 0;
  auto take = [&](const char* block, size_t n) -> Status {
    if (n > entry.size - written) return fail(invalid_zip_text("file data longer than its declared size"));
    TRY(out.write_all(block, n));
    written += n;
    return {};
  };
  if (entry.size >= kReadAheadSize) {
    EntryReader reader(data);
    for (;;) {
      std::string_view block = TRY(reader.next());
      if (block.empty()) break;
      TRY(take(block.data(), block.size()));
    }
    crc = reader.crc();
  } else {
    uLong sum = crc32_z(0, nullptr, 0);
    for (;;) {
      size_t n = TRY(data.read(buffer, kCopyBufferSize));
      if (n == 0) break;
      TRY(take(buffer, n));
      sum = crc32_z(sum, reinterpret_cast<const Bytef*>(buffer), n);
    }
    crc = static_cast<uint32_t>(sum);
  }
  if (written != entry.size) return fail(invalid_zip_text("file data shorter than its declared size"));
  if (crc != entry.crc) return fail(invalid_zip_text("CRC error"));
  return {};
}

// Of the entry's Unix mode only the execute bits are kept: never setuid, setgid or sticky.
Status keep_execute_bits(File& out, const ZipEntry& entry) {
  auto mode = entry.unix_mode();
  if (!mode || (*mode & 0111) == 0) return {};
  FileStatus status = TRY(out.status());
  TRY(out.set_mode((status.mode & 0777) | (*mode & 0111)));
  return {};
}

Status extract_file(FileSystem& fs, ZipArchive& archive, uint64_t index, const ZipEntry& entry, const Path& target,
                    char* buffer) {
  if (target.has_parent_path()) TRY(fs.create_directories(target.parent_path()));
  auto out = TRY(fs.open(target, OpenMode::write_replace));
  if (auto reserved = out->allocate(entry.size); !reserved)
    return fail(reserve_file_space_error(reserved.error().message()));
  auto data = TRY(archive.open_entry(index));
  TRY(copy_entry_data(data, *out, entry, buffer));
  TRY(keep_execute_bits(*out, entry));
  return {};
}

Status extract_entries(FileSystem& fs, ZipArchive& archive, const Path& staging) {
  auto buffer = std::make_unique<char[]>(kCopyBufferSize);
  for (uint64_t index = 0; index < archive.entry_count(); ++index) {
    ZipEntry entry = TRY(archive.entry(index));
    if (!entry.confined_name) return fail(unsafe_package_path_error());
    Path target = entry.confined_name->empty() ? staging : staging / *entry.confined_name;
    if (!path_lies_in(target.native(), staging.native())) return fail(unsafe_package_path_error());
    if (entry.is_folder) {
      TRY(fs.create_directories(target));
      continue;
    }
    TRY(extract_file(fs, archive, index, entry, target, buffer.get()));
  }
  return {};
}

Result<Path> choose_executable(FileSystem& fs, const Path& staging, const std::optional<std::string>& declared) {
  if (declared && !trim_unicode_whitespace(*declared).empty()) return locate_declared_executable(fs, staging, *declared);
  std::vector<Path> found;
  TRY(collect_exe_files(fs, staging, found));
  if (found.empty()) return fail(no_executable_found_error());
  sort_exe_paths_by_depth(found, staging);
  return found.front();
}

}  // namespace

Result<Path> extract_package(FileSystem& fs, ZipArchive& archive, const Path& staging,
                             const std::optional<std::string>& declared_executable) {
  uint64_t total = TRY(check_package_entries(archive));
  TRY(create_staging_folder(fs, staging));
  TRY(check_free_space(fs, staging, total));
  TRY(extract_entries(fs, archive, staging));
  return choose_executable(fs, staging, declared_executable);
}

}  // namespace ulvara
