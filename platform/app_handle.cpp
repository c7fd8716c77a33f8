/*
 * Works out the program's folders and tools from the environment and the build settings, and fills
 * the handle with them. A data folder that cannot be determined stays empty at first; it becomes
 * an error only when a caller asks for it through data_folder or ensure_data_folder.
 */
#include "platform/app_handle.h"

#include <cstdlib>

#include "platform/shutdown_tool.h"

namespace ulvara {
namespace {

// An XDG base folder: the variable when it holds an absolute path, else HOME's fallback.
std::optional<Path> base_folder(const Environment& environment, const char* variable, const char* fallback_below_home) {
  if (auto value = environment.get(variable); value && Path(*value).is_absolute()) return Path(*value);
  auto home = environment.get("HOME");
  // A relative HOME is refused as well, so the result never depends on the working directory.
  if (!home || !Path(*home).is_absolute()) return std::nullopt;
  return Path(*home) / fallback_below_home;
}

class DiscardingEventSink final : public EventSink {
 public:
  void emit(std::string_view, std::string) override {}
};

}  // namespace

AppFolders AppFolders::from_environment(const Environment& environment) {
  AppFolders folders;
  if (auto data = base_folder(environment, "XDG_DATA_HOME", ".local/share")) {
    folders.data = *data / kAppIdentifier;
    folders.logs = *folders.data / "logs";
  }
  return folders;
}

AppHandle AppHandle::from_environment() {
  // Members not assigned below keep their default initialisers; account_service has already read
  // the real environment there.
  AppHandle app;
  app.folders = AppFolders::from_environment();
  app.shutdown_tool = configured_shutdown_tool();
  app.shutdown_record = configured_shutdown_record();
  app.windows_runner = configured_windows_runner();
  return app;
}

EventSink& discarding_event_sink() {
  static DiscardingEventSink sink;
  return sink;
}

Path configured_windows_runner() {
  if constexpr (build::kEnvironmentOverrides) {
    if (const char* value = std::getenv("ULVARA_WINDOWS_RUNNER"); value && Path(value).is_absolute())
      return Path(value);
  }
  return Path(build::kWindowsRunner);
}

Result<Path> AppHandle::data_folder() const {
  if (!folders.data) return fail("unknown path");
  return *folders.data;
}

Result<Path> AppHandle::ensure_data_folder() const {
  Path folder = TRY(data_folder());
  // If this fails, its error is returned and the caller gets no path.
  TRY(fs->create_private_directories(folder));
  return folder;
}

}  // namespace ulvara
