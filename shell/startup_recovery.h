// The recovery pass of the game folders when a program starts (the launcher on a thread of its
// own, ulvara-cmd before its command): what a killed folder operation left is finished or
// undone (library/folder_recovery.h), and each finding goes to the log.
//
//   recover_folders_at_start(app);
#pragma once

#include "platform/app_handle.h"

namespace ulvara {

void recover_folders_at_start(const AppHandle& app);

}  // namespace ulvara
