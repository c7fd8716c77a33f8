/*
 * Starts a bare window as a child process, waits for the line it prints once loaded, and reads the
 * memory of its process tree in four kinds. The tree's root gets a fixed name for callers to look
 * up. The child is ended and reaped before a failure is thrown.
 */
#include "bench/bare_window_memory.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

namespace ulvara::bench {

std::map<std::string, double> name_window_process(std::map<std::string, double> figures, int pid) {
  // Renames the entry through its map node; a process without a figure leaves the map unchanged.
  auto own = figures.extract(process_name(pid));
  if (!own.empty()) {
    own.key() = kWindowProcess;
    figures.insert(std::move(own));
  }
  return figures;
}

std::map<MemoryKind, std::map<std::string, double>> measure_bare_window(std::chrono::seconds idle) {
  auto [pid, lines] = spawn_reading_output(ULVARA_BARE_WINDOW);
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
