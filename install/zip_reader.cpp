/*
 * Opens a ZIP package through libzip and hands out its entries and their data. Source answers
 * libzip's callbacks with positioned reads on the caller's File, and the raw directory is read
 * from the same File to supply stored names and local header places. entry() joins libzip's
 * figures with those names. open_entry() picks one of two paths, which ZipEntryData::read() then
 * follows: direct reads for plain stored data, libzip for the rest. Source must outlive the libzip
 * handle, and both the File and the archive must outlive the entry data taken from them.
 */
#include "install/zip_reader.h"

#include <fmt/format.h>
#include <zip.h>

#include <cctype>
#include <cerrno>

#include "install/archive_path.h"
#include "install/zip_raw_names.h"

namespace ulvara {
std::string invalid_zip_text(std::string_view reason) { return fmt::format("invalid Zip archive: {}", reason); }

std::string zip_error_text(const zip_error& error) {
  return zip_error_text(zip_error_code_zip(&error), zip_error_code_system(&error));
}

std::string zip_error_text(int libzip_code, int system_code) {
  switch (libzip_code) {
    case ZIP_ER_SEEK:
    case ZIP_ER_READ:
    case ZIP_ER_TELL:
    case ZIP_ER_OPEN:
    case ZIP_ER_CLOSE:
      return "i/o error";
    case ZIP_ER_NOENT:
      return "specified file not found in archive";
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
      return "provided password is incorrect";
    case ZIP_ER_MEMORY:
      return io_error_text(ENOMEM);
    default:
      break;
  }
  // A fresh error object: libzip keeps the text it builds inside the object it is given.
  zip_error_t error;
  zip_error_init(&error);
  zip_error_set(&error, libzip_code, system_code);
  std::string reason = zip_error_strerror(&error);
  zip_error_fini(&error);
  // "Not a zip archive" reads "not a zip archive" after the colon; "CRC error" stays.
  if (reason.size() > 1 && !std::isupper(static_cast<unsigned char>(reason[1])))
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  switch (libzip_code) {
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_OPNOTSUPP:
      return fmt::format("unsupported Zip archive: {}", reason);
    default:
      return invalid_zip_text(reason);
  }
}

std::optional<uint32_t> ZipEntry::unix_mode() const {
  if (host != kZipHostUnix) return std::nullopt;
  // Attributes of 0xA1FF0000 give 0xA1FF, which is mode 0120777 in octal.
  return external_attributes >> 16;
}

bool ZipEntry::is_symbolic_link() const {
  constexpr uint32_t kLinkType = 0120000;
  auto mode = unix_mode();
  // Both bits of the link type must be set: 0120777 masks to 0120000 and is a link, while a
  // regular file's 0100644 masks to 0100000 and is not.
  return mode && external_attributes != 0 && (*mode & kLinkType) == kLinkType;
}

// A seekable libzip source that reads the package through our File with positioned reads.
struct ZipArchive::Source {
  File* file = nullptr;
  uint64_t size = 0;
  uint64_t position = 0;
  zip_error_t error;

  Source() { zip_error_init(&error); }
  ~Source() { zip_error_fini(&error); }

  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<Source*>(state)->handle(data, length, command);
  }

  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_OPEN:
        // Rewinding here lets a second open over the same Source start from the beginning.
        position = 0;
        return 0;
      case ZIP_SOURCE_READ:
        return read(data, length);
      case ZIP_SOURCE_CLOSE:
      // Nothing is deleted: the Source belongs to the archive's unique_ptr, and must survive a
      // refused strict open so that the second attempt can use it.
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error);
        if (!st) return -1;
        zip_stat_init(st);
        st->size = size;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error, data, length);
      case ZIP_SOURCE_SEEK: {
        // Resolves a seek from the start, the current position or the end; a target outside the
        // data comes back negative with the error already set.
        zip_int64_t target = zip_source_seek_compute_offset(position, size, data, length, &error);
        if (target < 0) return -1;
        position = static_cast<uint64_t>(target);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(position);
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_SEEKABLE | ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_ACCEPT_EMPTY);
      case ZIP_SOURCE_ACCEPT_EMPTY:
        return 0;  // an empty file is no package
      default:
        zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  zip_int64_t read(void* data, zip_uint64_t length) {
    if (position >= size) return 0;
    uint64_t wanted = std::min<uint64_t>(length, size - position);
    auto* out = static_cast<char*>(data);
    uint64_t done = 0;
    // One positioned read may return fewer bytes than asked, so reading goes on until the request
    // is filled or the file ends.
    while (done < wanted) {
      auto n = file->read_at(out + done, wanted - done, position + done);
      if (!n) {
        zip_error_set(&error, ZIP_ER_READ, n.error().code);
        return -1;
      }
      if (*n == 0) break;  // the file shrank under us; libzip reports the short read
      done += *n;
    }
    position += done;
    return static_cast<zip_int64_t>(done);
  }
};

zip_t* ZipArchive::open_archive(Source& source, int flags, zip_error_t* error) {
  zip_source_t* zs = zip_source_function_create(&Source::callback, &source, error);
  if (!zs) return nullptr;
  zip_t* archive = zip_open_from_source(zs, flags, error);
  // libzip takes over the source only when the open succeeds, so after a failure it must be freed
  // here; after a success the archive frees it.
  if (!archive) zip_source_free(zs);
  return archive;
}

ZipArchive::ZipArchive(std::unique_ptr<Source> source, zip* archive)
    : source_(std::move(source)), archive_(archive) {}

// The Source stays at the same heap address, so the pointer libzip holds remains valid. The old
// object's handle becomes null, which keeps its destructor from discarding the archive a second
// time.
ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : source_(std::move(other.source_)),
      archive_(std::exchange(other.archive_, nullptr)),
      raw_entries_(std::move(other.raw_entries_)) {}

ZipArchive::~ZipArchive() {
  // Discarding closes without writing anything. It runs before the members are destroyed, so
  // source_ is still alive for the callbacks libzip makes while closing.
  if (archive_) zip_discard(archive_);
}

Result<ZipArchive> ZipArchive::open(File& file) {
  auto status = file.status();
  if (!status) return fail(zip_error_text(ZIP_ER_READ, status.error().code));
  auto source = std::make_unique<Source>();
  source->file = &file;
  source->size = status->size;

  zip_error_t error;
  zip_error_init(&error);
  zip_t* archive = open_archive(*source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive && zip_error_code_zip(&error) == ZIP_ER_EXISTS) {
    // A name given twice. libzip checks the names last, so the strict open has checked all
    // else; the later entry's data is kept at extraction, which writes the entries in order.
    zip_error_fini(&error);
    zip_error_init(&error);
    archive = open_archive(*source, ZIP_RDONLY, &error);
  }
  if (!archive) {
    std::string text = zip_error_text(error);
    zip_error_fini(&error);
    return fail(text);
  }
  zip_error_fini(&error);
  // Wrapped before the raw directory is read, so that a failure there releases the libzip handle
  // through the destructor.
  ZipArchive opened(std::move(source), archive);
  opened.raw_entries_ = TRY(read_raw_directory(file, status->size, opened.entry_count()));
  return opened;
}

uint64_t ZipArchive::entry_count() const {
  zip_int64_t n = zip_get_num_entries(archive_, 0);
  // libzip answers -1 for a missing archive; unsigned, that would become an enormous count.
  return n < 0 ? 0 : static_cast<uint64_t>(n);
}

Result<ZipEntry> ZipArchive::entry(uint64_t index) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, index, ZIP_FL_ENC_RAW, &st) != 0) return fail(zip_error_text(*zip_get_error(archive_)));
  ZipEntry entry;
  // The stored bytes: the library shows a NUL inside a name as a space.
  if (index < raw_entries_.size()) {
    entry.name = raw_entries_[index].name;
  } else if (st.valid & ZIP_STAT_NAME) {
    entry.name = st.name;
  }
  entry.confined_name = confined_entry_name(entry.name);
  entry.is_folder = is_folder_entry_name(entry.name);
  if (st.valid & ZIP_STAT_SIZE) entry.size = st.size;
  if (st.valid & ZIP_STAT_CRC) entry.crc = st.crc;
  zip_uint8_t host = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive_, index, 0, &host, &attributes) != 0)
    return fail(zip_error_text(*zip_get_error(archive_)));
  entry.host = host;
  entry.external_attributes = attributes;
  return entry;
}

Result<ZipEntryData> ZipArchive::open_entry(uint64_t index) {
  // A stored entry's data is read as it lies in the archive: the library would sum its CRC with
  // zlib's slow one even when asked for the raw data, and the extraction sums it anyway.
  zip_stat_t st;
  zip_stat_init(&st);
  constexpr zip_uint64_t kKnown = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  // Direct reading needs all four facts known, no compression or encryption, equal sizes and a
  // local header offset. If one is missing, the entry goes through the library below.
  if (zip_stat_index(archive_, index, 0, &st) == 0 && (st.valid & kKnown) == kKnown &&
      st.comp_method == ZIP_CM_STORE && st.encryption_method == ZIP_EM_NONE && st.comp_size == st.size &&
      index < raw_entries_.size() && raw_entries_[index].local_header) {
    auto data = stored_data_offset(*source_->file, source_->size, *raw_entries_[index].local_header);
    // Written as a subtraction so that offset plus size cannot wrap. In a 1000-byte file, data at
    // 900 with a size of 200 exceeds the 100 left and falls back to the library.
    if (data && *data <= source_->size && st.size <= source_->size - *data)
      return ZipEntryData(*source_->file, *data, st.size);
  }
  zip_file_t* file = zip_fopen_index(archive_, index, 0);
  if (!file) return fail(zip_error_text(*zip_get_error(archive_)));
  return ZipEntryData(file);
}

// Clearing both file_ and left_ leaves the old object as a stored entry with nothing left: its
// read() returns 0 and its destructor closes nothing.
ZipEntryData::ZipEntryData(ZipEntryData&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      archive_file_(other.archive_file_),
      offset_(other.offset_),
      left_(std::exchange(other.left_, 0)) {}

ZipEntryData::~ZipEntryData() {
  if (file_) zip_fclose(file_);
}

Result<size_t> ZipEntryData::read(void* buffer, size_t size) {
  if (!file_) {
    if (left_ == 0) return 0;
    // Capped by left_, since the archive's next bytes follow directly. With 100 bytes left and a
    // 64-byte buffer, full reads return 64, then 36, then 0.
    auto n = archive_file_->read_at(buffer, static_cast<size_t>(std::min<uint64_t>(size, left_)), offset_);
    if (!n) return fail(zip_error_text(ZIP_ER_READ, n.error().code));
    offset_ += *n;
    left_ = *n == 0 ? 0 : left_ - *n;  // a file that shrank ends the data early
    return *n;
  }
  zip_int64_t n = zip_fread(file_, buffer, size);
  // Damage in the compressed data shows up here, during reading, so a successful open_entry() does
  // not mean that the entry is intact.
  if (n < 0) return fail(zip_error_text(*zip_file_get_error(file_)));
  return static_cast<size_t>(n);
}

}  // namespace ulvara
