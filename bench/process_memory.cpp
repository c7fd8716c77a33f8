/*
 * Reads process links, names and memory figures from the text files of /proc, and starts programs
 * with a pipe on their standard output. tree_memory lists the tree first and then opens each
 * member's files one by one, so the sum is not taken at a single instant. A member gone by then
 * adds 0 under an empty name.
 */
#include "bench/process_memory.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

extern char** environ;

namespace ulvara::bench {

namespace {

std::map<int, int> parent_of_each_process() {
  std::map<int, int> parents;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    int pid = std::atoi(entry->d_name);
    // atoi gives 0 for entries such as "self" or "meminfo", which leaves the numbered process
    // folders.
    if (pid <= 0) continue;
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The name in parentheses may hold spaces and ")" itself, so the fields are counted from the
    // last ")". In "42 (a) b) S 7", close + 2 lands on "S" and the parent read is 7.
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    int parent;
    rest >> state >> parent;
    parents[pid] = parent;
  }
  if (proc) closedir(proc);
  return parents;
}

}  // namespace

std::vector<int> process_tree(int root) {
  auto parents = parent_of_each_process();
  std::vector<int> tree{root};
  // The list grows while it is walked, so children of children are found too; an index stays valid
  // when push_back moves the elements. With 7 under 5 and 9 under 7, root 5 gives 5, 7, 9.
  for (size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, parent] : parents)
      if (parent == tree[i]) tree.push_back(pid);
  return tree;
}

double memory_mib(int pid, MemoryKind kind) {
  std::ifstream rollup(fmt::format("/proc/{}/smaps_rollup", pid));
  std::string key;
  long kib = 0;
  while (rollup >> key) {
    bool counted = kind == MemoryKind::pss             ? key == "Pss:"
                   : kind == MemoryKind::resident      ? key == "Rss:"
                   : kind == MemoryKind::private_dirty ? key == "Private_Dirty:"
                                                       : key == "Private_Clean:" || key == "Private_Dirty:";
    // private_only adds two lines: 300 kB clean and 724 kB dirty come to 1 MiB.
    if (counted) {
      long value = 0;
      rollup >> value;
      kib += value;
    }
    rollup.ignore(1 << 12, '\n');
  }
  return kib / 1024.0;
}

std::string process_name(int pid) {
  std::ifstream comm(fmt::format("/proc/{}/comm", pid));
  std::string name;
  std::getline(comm, name);
  return name;
}

std::map<std::string, double> tree_memory(int root, MemoryKind kind) {
  std::map<std::string, double> by_name;
  for (int member : process_tree(root)) {
    double figure = memory_mib(member, kind);
    by_name["(all)"] += figure;
    by_name[process_name(member)] += figure;
  }
  return by_name;
}

void write_back_file(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  int written = fdatasync(fd);
  close(fd);
  if (written != 0) throw std::runtime_error("cannot write back " + path);
}

SpawnedProgram spawn_reading_output(const std::string& program) {
  int output[2];
  if (pipe(output) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  char* arguments[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent kept its write end open, reading the output would never reach end of file.
  close(output[1]);
  if (spawned != 0) {
    close(output[0]);
    throw std::runtime_error("cannot start " + program);
  }
  return {pid, fdopen(output[0], "r")};
}

}  // namespace ulvara::bench
