// The memory of a bare WebKitGTK window on about:blank (shell/gtk/bench/bare_window.cpp) in
// this run, on the same display, for the benchmarks to compare the launcher with.
//
//   auto bare = measure_bare_window(std::chrono::seconds(5));
//   double ratio = launcher_private_dirty / bare.at(MemoryKind::private_dirty).at("(all)");
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "bench/process_memory.h"

namespace ulvara::bench {

inline constexpr const char* kWindowProcess = "(window process)";

// The figures by process name, the window's own process (the tree's root) under kWindowProcess.
std::map<std::string, double> name_window_process(std::map<std::string, double> figures, int pid);

// Starts the bare window, waits until its page has loaded and then `idle`, and answers the
// memory of its process tree in every kind ([kind]["(all)" or process name] → MiB).
std::map<MemoryKind, std::map<std::string, double>> measure_bare_window(std::chrono::seconds idle);

}  // namespace ulvara::bench
