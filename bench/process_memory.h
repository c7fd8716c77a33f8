// Memory of a process and its descendants, as the benchmarks measure it: the proportional set
// size (PSS) from /proc/<pid>/smaps_rollup, summed over the process tree.
//
//   for (int pid : process_tree(launcher)) total += pss_mib(pid);
#pragma once

#include <map>
#include <string>
#include <vector>

namespace ulvara::bench {

// The process and every descendant of it, the process first.
std::vector<int> process_tree(int root);
double pss_mib(int pid);
std::string process_name(int pid);
// PSS of the whole tree under "(all)", and by process name.
std::map<std::string, double> tree_memory(int root);

}  // namespace ulvara::bench
