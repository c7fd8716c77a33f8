// What the dispatcher hands to a command body besides its JSON arguments: the values that
// the page never sends.
#pragma once

#include "platform/app_handle.h"

namespace ulvara {

class DownloadManager;  // the process-wide download state, owned by the download code

struct CommandContext {
  AppHandle app;
  // Registered once by the shell at start-up (by its type, for the commands that take it).
  // Null until the download code provides it; no row reads it before then.
  DownloadManager* download_manager = nullptr;
};

}  // namespace ulvara
