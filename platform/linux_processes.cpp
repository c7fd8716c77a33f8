/*
 * Launches programs with posix_spawn, either run to the end with their output captured or left in
 * the background, and tells whether a process identifier is in use. Both launches put their own
 * redirections into a SpawnSetup and hand it to spawn, which adds standard input and the working
 * folder and builds argv and envp. Running then drains two pipes before it waits for the exit
 * status, while starting leaves the wait to a detached thread.
 */
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

#include "platform/processes.h"
#include "platform/web_view_environment.h"

extern char** environ;

namespace ulvara {
namespace {

// argv and envp for posix_spawn, owning their strings.
struct SpawnVectors {
  // The pointer vectors point into these strings, so each list is filled completely before its
  // pointers are taken: growth could move the strings.
  std::vector<std::string> strings_argv, strings_env;
  std::vector<char*> argv, envp;

  explicit SpawnVectors(const ProcessSpec& spec) {
    strings_argv.push_back(spec.program.string());
    for (const auto& a : spec.arguments) strings_argv.push_back(a);
    for (auto& s : strings_argv) argv.push_back(s.data());
    argv.push_back(nullptr);

    for (char** e = environ; *e; ++e) {
      std::string_view entry = *e;
      std::string_view name = entry.substr(0, entry.find('='));
      bool overridden = false;
      // With A=1 and B=2 inherited and B=3 asked for, B=2 is skipped here and envp becomes A=1,
      // B=3, null.
      for (const auto& [key, value] : spec.environment) overridden |= key == name;
      if (overridden) continue;
      if (auto given = launcher_given_value(name)) {
        // Set for the web view only: the program gets what the launcher was given.
        if (*given) strings_env.push_back(std::string(name) + "=" + **given);
        continue;
      }
      strings_env.emplace_back(entry);
    }
    for (const auto& [key, value] : spec.environment) strings_env.push_back(key + "=" + value);
    for (auto& s : strings_env) envp.push_back(s.data());
    envp.push_back(nullptr);
  }
};

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

// A child ended by SIGKILL (9) gives 137.
int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

SysResult<pid_t> spawn(const ProcessSpec& spec, SpawnSetup& setup) {
  if (!spec.program.is_absolute()) return sys_fail(ENOENT);
  // File actions run in the order they were added, so start opens its log before the folder
  // changes and a relative log path is resolved against the launcher's own folder.
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  if (spec.working_folder)
    posix_spawn_file_actions_addchdir_np(&setup.actions, spec.working_folder->c_str());
  SpawnVectors vectors(spec);
  pid_t pid;
  int error = posix_spawn(&pid, spec.program.c_str(), &setup.actions, &setup.attributes, vectors.argv.data(),
                          vectors.envp.data());
  if (error != 0) return sys_fail(error);
  return pid;
}

// Does a single read, so the caller polls first; an interrupted read leaves the stream open for
// another try, while end of file or another error closes it.
void read_available(int fd, std::string& out, bool& open) {
  char buffer[4096];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) out.append(buffer, static_cast<size_t>(n));
  else if (n == 0 || errno != EINTR) open = false;
}

class LinuxProcesses final : public Processes {
 public:
  SysResult<ProcessOutput> run(const ProcessSpec& spec) override {
    int out_pipe[2], err_pipe[2];
    // Close-on-exec keeps these descriptors out of the program; the copies dup2 makes on 1 and 2
    // do not carry the flag.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return sys_fail_last();
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
      int error = errno;
      ::close(out_pipe[0]);
      ::close(out_pipe[1]);
      return sys_fail(error);
    }
    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&setup.actions, err_pipe[1], 2);
    // The parent's write ends are closed right after this, or the loop below would never see end
    // of file.
    auto pid = spawn(spec, setup);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (!pid) {
      ::close(out_pipe[0]);
      ::close(err_pipe[0]);
      return std::unexpected(pid.error());
    }
    ProcessOutput output;
    bool out_open = true, err_open = true;
    // Both streams are drained together and before waitpid: a program blocked on a full pipe would
    // never exit.
    while (out_open || err_open) {
      // poll ignores a negative descriptor, so a finished stream no longer wakes the loop.
      pollfd fds[2] = {{out_open ? out_pipe[0] : -1, POLLIN, 0}, {err_open ? err_pipe[0] : -1, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[0].revents) read_available(out_pipe[0], output.standard_output, out_open);
      if (fds[1].revents) read_available(err_pipe[0], output.standard_error, err_open);
    }
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    int status = 0;
    while (::waitpid(*pid, &status, 0) < 0) {
      if (errno != EINTR) return sys_fail_last();
    }
    output.exit_code = exit_code_of(status);
    return output;
  }

  SysStatus start(const ProcessSpec& spec) override {
    SpawnSetup setup;
    // Output goes to a file, never a pipe: a child's helpers may keep a pipe open for minutes.
    const char* sink = spec.output_log ? spec.output_log->c_str() : "/dev/null";
    posix_spawn_file_actions_addopen(&setup.actions, 1, sink, O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    auto pid = spawn(spec, setup);
    if (!pid) return std::unexpected(pid.error());
    // The pid is captured by value because the local result is gone once start returns.
    std::thread([child = *pid] {
      int status;
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return {};
  }
};

}  // namespace

bool Processes::is_running(uint32_t process_id) {
  // kill takes 0 and negative numbers as process groups, so such values must not reach it.
  if (process_id == 0 || process_id > static_cast<uint32_t>(INT_MAX)) return true;
  // Signal 0 delivers nothing and only checks; EPERM means the process exists but may not be
  // signalled.
  return ::kill(static_cast<pid_t>(process_id), 0) == 0 || errno == EPERM;
}

Processes& real_processes() {
  static LinuxProcesses processes;
  return processes;
}

}  // namespace ulvara
