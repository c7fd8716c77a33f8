#include "tests/support/faulty_file_system.h"

namespace ulvara::testing {

void FaultyFileSystem::fail(FsOp op, int code, Match match, int after) {
  faults_.push_back({op, code, std::move(match), after});
}

int FaultyFileSystem::injected(FsOp op, const Path& path) {
  ++counts_[static_cast<size_t>(op)];
  for (auto& fault : faults_) {
    if (fault.op != op || (fault.match && !fault.match(path))) continue;
    if (fault.skip > 0) {
      --fault.skip;
      continue;
    }
    return fault.code;
  }
  return 0;
}

#define FAULT_POINT(op, path) \
  if (int code = injected(op, path)) return sys_fail(code)

SysResult<FileStatus> FaultyFileSystem::status(const Path& p) {
  FAULT_POINT(FsOp::status, p);
  return with_reported_size(p, real_.status(p));
}
SysResult<FileStatus> FaultyFileSystem::link_status(const Path& p) {
  FAULT_POINT(FsOp::link_status, p);
  return with_reported_size(p, real_.link_status(p));
}
SysResult<std::vector<DirEntry>> FaultyFileSystem::list_directory(const Path& p) { FAULT_POINT(FsOp::list_directory, p); return real_.list_directory(p); }
SysResult<std::vector<DirEntryStatus>> FaultyFileSystem::list_directory_with_status(const Path& p) {
  FAULT_POINT(FsOp::list_directory_with_status, p);
  auto entries = real_.list_directory_with_status(p);
  if (entries)
    for (auto& entry : *entries) entry.status = *with_reported_size(p / entry.name, entry.status);
  return entries;
}
SysResult<Path> FaultyFileSystem::canonical(const Path& p) { FAULT_POINT(FsOp::canonical, p); return real_.canonical(p); }
SysResult<uint64_t> FaultyFileSystem::free_space(const Path& p) {
  FAULT_POINT(FsOp::free_space, p);
  if (free_space_) return *free_space_;
  return real_.free_space(p);
}
SysStatus FaultyFileSystem::create_directory(const Path& p) { FAULT_POINT(FsOp::create_directory, p); return real_.create_directory(p); }
SysStatus FaultyFileSystem::create_directories(const Path& p) { FAULT_POINT(FsOp::create_directories, p); return real_.create_directories(p); }
SysResult<std::unique_ptr<File>> FaultyFileSystem::open(const Path& p, OpenMode m) { FAULT_POINT(FsOp::open, p); return real_.open(p, m); }
SysResult<std::string> FaultyFileSystem::read_file(const Path& p) { FAULT_POINT(FsOp::read_file, p); return real_.read_file(p); }
SysStatus FaultyFileSystem::write_file(const Path& p, std::string_view d, bool s) { FAULT_POINT(FsOp::write_file, p); return real_.write_file(p, d, s); }
SysStatus FaultyFileSystem::rename(const Path& f, const Path& t) { FAULT_POINT(FsOp::rename, f); return real_.rename(f, t); }
SysStatus FaultyFileSystem::rename_no_replace(const Path& f, const Path& t) { FAULT_POINT(FsOp::rename_no_replace, f); return real_.rename_no_replace(f, t); }
SysStatus FaultyFileSystem::remove_file(const Path& p) { FAULT_POINT(FsOp::remove_file, p); return real_.remove_file(p); }
SysStatus FaultyFileSystem::remove_directory(const Path& p) { FAULT_POINT(FsOp::remove_directory, p); return real_.remove_directory(p); }
SysStatus FaultyFileSystem::copy_file(const Path& f, const Path& t) { FAULT_POINT(FsOp::copy_file, f); return real_.copy_file(f, t); }

#undef FAULT_POINT

SysResult<FileStatus> FaultyFileSystem::with_reported_size(const Path& path, SysResult<FileStatus> status) const {
  if (!status || !status->is_file()) return status;
  for (const auto& [match, bytes] : sizes_)
    if (match(path)) status->size = bytes;
  return status;
}

}  // namespace ulvara::testing
