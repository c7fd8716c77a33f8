// A failed system call, kept as its error number until a caller turns it into a message.
// The display text is the system's message followed by " (os error N)"; a few failures
// of the file layer have no error number and carry a fixed text instead.
#pragma once

#include <cerrno>
#include <expected>
#include <string>

#include "platform/expected.h"

namespace ulvara {

struct SystemError {
  int code = 0;             // errno value; 0 when `fixed_text` describes the failure
  std::string fixed_text;   // for failures without an error number

  static SystemError from_errno(int code) { return {code, {}}; }
  static SystemError last() { return from_errno(errno); }
  static SystemError text(std::string message) { return {0, std::move(message)}; }

  bool not_found() const { return code == ENOENT; }
  bool exists() const { return code == EEXIST || code == ENOTEMPTY; }
  std::string message() const;
};

// The text of a system error code: "No such file or directory (os error 2)".
std::string io_error_text(int code);

inline std::string failure_text(SystemError error) { return error.message(); }

// Fixed text of a file read as text that holds bytes that are not UTF-8.
inline constexpr const char* kInvalidUtf8Text = "stream did not contain valid UTF-8";

template <class T>
using SysResult = std::expected<T, SystemError>;
using SysStatus = SysResult<void>;

inline std::unexpected<SystemError> sys_fail(int code) {
  return std::unexpected(SystemError::from_errno(code));
}
inline std::unexpected<SystemError> sys_fail_last() { return sys_fail(errno); }

}  // namespace ulvara
