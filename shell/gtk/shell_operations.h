// The bodies of the shell operations the page calls: event listen, the window's visibility,
// the folder and file pickers, desktop notifications and the self-updater.
#pragma once

#include "platform/app_handle.h"
#include "shell/app_config.h"
#include "shell/bridge_router.h"
#include "shell/gtk/shell_window.h"
#include "shell/page_events.h"
#include "shell/updater/self_updater.h"

namespace ulvara::gtk {

ShellOperationTable shell_operation_table(ShellWindow& shell, PageEventGate& events, SelfUpdater& updater);

// Shows one desktop notification; failure is reported, never fatal.
Status show_desktop_notification(const std::string& title, const std::string& body);

}  // namespace ulvara::gtk
