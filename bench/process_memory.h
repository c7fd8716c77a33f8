// Memory of a process and its descendants, as the benchmarks measure it: the proportional set
// size (PSS) from /proc/<pid>/smaps_rollup, summed over the process tree. PSS shares a library's
// pages among every process that maps them, so it drops while other programs of the same
// libraries run; the private memory (USS) of a process does not.
//
//   double total = tree_memory(launcher).at("(all)");
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace ulvara::bench {

// The process and every descendant of it, the process first.
std::vector<int> process_tree(int root);
std::string process_name(int pid);

// private_dirty: the pages the processes wrote themselves, comparable between runs whatever
// other programs share the libraries.
enum class MemoryKind { pss, private_only, resident, private_dirty };
// One figure of /proc/<pid>/smaps_rollup in MiB.
double memory_mib(int pid, MemoryKind kind = MemoryKind::pss);
// The figure of the whole tree under "(all)", and by process name.
std::map<std::string, double> tree_memory(int root, MemoryKind kind = MemoryKind::pss);

// Writes a file's changed pages to disk. A program just built has its pages in the page cache
// still waiting to be written back (here for up to 10 minutes), and those count as its private
// dirty memory: flush the programs measured before measuring them.
void write_back_file(const std::string& path);

// A program started without arguments, its standard output readable line by line.
struct SpawnedProgram {
  int pid;
  FILE* output;
};
// Throws "cannot start PROGRAM" when it cannot be started.
SpawnedProgram spawn_reading_output(const std::string& program);

}  // namespace ulvara::bench
