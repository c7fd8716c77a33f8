// A file held in memory behind the File interface, read-only; its reads can fail from a
// chosen offset on. For tests and fuzzers of code that reads packages.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/file_system.h"

namespace ulvara::testing {

class MemoryFile final : public File {
 public:
  explicit MemoryFile(std::string data, uint64_t fail_from = UINT64_MAX)
      : data_(std::move(data)), fail_from_(fail_from) {}

  SysResult<size_t> read(void*, size_t) override { return sys_fail(EINVAL); }
  SysResult<size_t> read_at(void* out, size_t size, uint64_t offset) override {
    if (offset >= fail_from_) return sys_fail(EIO);
    if (offset >= data_.size()) return 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(size, data_.size() - offset));
    std::memcpy(out, data_.data() + offset, n);
    return n;
  }
  SysStatus write_all(const void*, size_t) override { return sys_fail(EBADF); }
  SysStatus seek(uint64_t) override { return {}; }
  SysResult<FileStatus> status() override {
    FileStatus status;
    status.kind = EntryKind::file;
    status.size = data_.size();
    return status;
  }
  SysStatus truncate(uint64_t) override { return sys_fail(EBADF); }
  SysStatus allocate(uint64_t) override { return sys_fail(EBADF); }
  SysStatus sync() override { return {}; }
  SysStatus set_mode(mode_t) override { return sys_fail(EBADF); }
  int descriptor() const override { return -1; }

 private:
  std::string data_;
  uint64_t fail_from_;
};

}  // namespace ulvara::testing
