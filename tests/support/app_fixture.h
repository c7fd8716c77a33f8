// An application handle over a temporary home: the data folder lives in the fixture's
// folder, events are recorded, the file system may be a FaultyFileSystem, credentials stay
// in memory and the shutdown tool is a path where nothing exists (never the real one).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/app_handle.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/memory_credential_vault.h"
#include "tests/support/temp_folder.h"

namespace ulvara::testing {

class RecordingEventSink final : public EventSink {
 public:
  struct Event {
    std::string name;
    std::string payload;
  };
  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::move(payload_json)});
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

struct AppFixture {
  TempFolder home;
  FaultyFileSystem fs;
  RecordingEventSink events;
  MemoryCredentialVault vault;
  AppHandle app;

  AppFixture() {
    app.fs = &fs;
    app.events = &events;
    app.credentials = &vault;
    app.shutdown_tool = home / "no-shutdown-tool";
    app.shutdown_record = home / "no-shutdown-scheduled";
    app.folders.data = home / ".local" / "share" / std::string(kAppIdentifier);
    app.folders.logs = *app.folders.data / "logs";
  }
  Path data() const { return *app.folders.data; }
};

// The temporary file that a save of installed_games.json writes before its rename: where a
// test makes that save fail.
inline bool is_installed_games_temporary(const Path& path) { return path.filename() == "installed_games.json.tmp"; }

}  // namespace ulvara::testing
