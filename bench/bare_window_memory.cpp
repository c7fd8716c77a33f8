#include "bench/bare_window_memory.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

extern char** environ;

namespace ulvara::bench {

std::map<std::string, double> name_window_process(std::map<std::string, double> figures, int pid) {
  auto own = figures.extract(process_name(pid));
  if (!own.empty()) {
    own.key() = kWindowProcess;
    figures.insert(std::move(own));
  }
  return figures;
}

std::map<MemoryKind, std::map<std::string, double>> measure_bare_window(std::chrono::seconds idle) {
  int output[2];
  if (pipe(output) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  const char* program = ULVARA_BARE_WINDOW;
  char* arguments[] = {const_cast<char*>(program), nullptr};
  pid_t pid;
  int spawned = posix_spawn(&pid, program, &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(output[1]);
  if (spawned != 0) {
    close(output[0]);
    throw std::runtime_error(std::string("cannot start ") + program);
  }
  FILE* lines = fdopen(output[0], "r");
  char buffer[256];
  bool loaded = false;
  while (!loaded && fgets(buffer, sizeof buffer, lines)) loaded = std::string(buffer) == "loaded\n";
  std::map<MemoryKind, std::map<std::string, double>> figures;
  if (loaded) {
    std::this_thread::sleep_for(idle);
    for (MemoryKind kind : {MemoryKind::pss, MemoryKind::private_only, MemoryKind::resident, MemoryKind::private_dirty})
      figures[kind] = name_window_process(tree_memory(pid, kind), pid);
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  fclose(lines);
  if (!loaded) throw std::runtime_error("the bare WebKitGTK window ended before its page loaded");
  return figures;
}

}  // namespace ulvara::bench
