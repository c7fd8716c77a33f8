// Folder modes for tests: the process's umask for a scope, so that the modes of new folders
// (and of those a child process makes, which inherits it) are judged against a known mask; and
// a folder's permission bits as octal text, readable in a failure message.
//
//   ScopedUmask usual(022);            // as most desktops start programs
//   EXPECT_EQ(mode_of(data), "700");
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

namespace ulvara::testing {

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

// Of the folder a link names; "missing" when there is none.
inline std::string mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "missing";
  return fmt::format("{:o}", st.st_mode & 07777);
}

}  // namespace ulvara::testing
