// The bodies of the shell operations the page calls: event listen, the window's visibility,
// the folder and file pickers, desktop notifications and the self-updater.
#pragma once

#include <chrono>
#include <functional>

#include "platform/app_handle.h"
#include "shell/app_config.h"
#include "shell/bridge_router.h"
#include "shell/gtk/shell_window.h"
#include "shell/page_events.h"
#include "shell/updater/self_updater.h"

namespace ulvara::gtk {

ShellOperationTable shell_operation_table(ShellWindow& shell, PageEventGate& events, SelfUpdater& updater);

// Each call to the notification server gives up after this: a server may keep its name on the
// bus and never answer.
inline constexpr std::chrono::milliseconds kNotificationTimeout{5000};

// Shows one desktop notification without waiting for the server: the call returns at once and
// `done` runs later on the calling thread's main context with the outcome, a failure never fatal.
void show_desktop_notification(const std::string& title, const std::string& body, std::function<void(Status)> done,
                               std::chrono::milliseconds timeout = kNotificationTimeout);

}  // namespace ulvara::gtk
