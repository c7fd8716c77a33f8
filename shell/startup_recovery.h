// The recovery pass of the game folders when a program starts (the launcher on a thread of its
// own, ulvara-cmd before its command): what a killed folder operation left is finished or
// undone (library/folder_recovery.h), and each finding goes to the log.
//
//   recover_folders_at_start(app);                      // ulvara-cmd
//   start_folder_recovery_beside_startup(app).detach();  // the launcher
#pragma once

#include <thread>

#include "platform/app_handle.h"

namespace ulvara {

void recover_folders_at_start(const AppHandle& app);

// The pass on a thread of its own, below the window's priority: deleting a large leftover may
// take a while, and the window need not wait for it.
std::thread start_folder_recovery_beside_startup(const AppHandle& app);

}  // namespace ulvara
