// The application handle: what a command body may reach of the running program. The shell
// builds one for the process; tests build their own with fakes and temporary folders.
//
//   Path folder = TRY(app.data_folder());     // "unknown path" when it cannot be found
//   app.events->emit("game-download-progress", payload_json);
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/account_service.h"
#include "platform/build_settings.h"
#include "platform/clock.h"
#include "platform/credential_vault.h"
#include "platform/environment.h"
#include "platform/expected.h"
#include "platform/file_system.h"
#include "platform/http_client.h"
#include "platform/linux_file_system.h"
#include "platform/processes.h"

namespace ulvara {

inline constexpr std::string_view kAppIdentifier = "com.ulvara.launcher";

// Where the program keeps its files; empty when the environment does not tell.
// Games and partial downloads are large data, not configuration: everything lives under
// $XDG_DATA_HOME, never under ~/.config (often synced or backed up).
struct AppFolders {
  std::optional<Path> data;  // $XDG_DATA_HOME (absolute) or ~/.local/share, then the identifier
  std::optional<Path> logs;  // the data folder's "logs"

  static AppFolders from_environment(const Environment& environment = real_environment());
};

// Application events for the page ("game-download-progress"), delivered by the shell.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

EventSink& discarding_event_sink();

// The program that runs Windows executables (Wine's loader, with the user's prefix): the
// build setting, or $ULVARA_WINDOWS_RUNNER when it holds an absolute path in a build that lets
// the environment override settings.
Path configured_windows_runner();

struct AppHandle {
  FileSystem* fs = &real_file_system();
  Processes* processes = &real_processes();
  AppFolders folders;
  EventSink* events = &discarding_event_sink();
  const Environment* environment = &real_environment();
  CredentialVault* credentials = &real_credential_vault();
  Path shutdown_tool = build::kShutdownTool;  // absolute; tests always point it at a fake
  Path shutdown_record = build::kShutdownRecord;  // there while a power-off is scheduled; tests use their own
  Path windows_runner = build::kWindowsRunner;  // runs Windows executables; tests use a fake

  // The process's handle: folders and settings as the environment gives them.
  static AppHandle from_environment();

  // Package downloads: the service, its client, the clock of progress reports, and how long
  // a silent connection is waited for before the download ends.
  AccountService account_service = AccountService::from_environment(*environment);
  HttpClient* http = &real_http_client();
  Clock* clock = &real_clock();
  std::chrono::milliseconds download_stall_timeout{60'000};

  // The application-data folder, not created; "unknown path" when it cannot be determined.
  Result<Path> data_folder() const;
  // The application-data folder, created with its missing parents, each the user's alone.
  Result<Path> ensure_data_folder() const;
};

}  // namespace ulvara
