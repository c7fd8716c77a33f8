// The launcher's own updater: reads the update manifest over HTTPS, offers only a newer
// version, downloads the package for this platform, checks its minisign signature against the
// built-in key before anything of it runs, then starts it as the installer. The caller ends
// the program with exit code 0 once the installer has started.
//
//   SelfUpdater updater(settings, app);                // fetches through app.http
//   auto offer = TRY(updater.check());                 // nothing when up to date
//   TRY(updater.download_and_install(observer));        // then exit(0)
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/app_handle.h"
#include "shell/updater/update_fetch.h"
#include "shell/updater/update_manifest.h"

namespace ulvara {

struct UpdaterSettings {
  std::string manifest_url;     // empty when the build names no update service
  std::string public_key;       // base64 of the minisign public key text; empty when none
  std::string current_version;  // of the running launcher
  uint64_t max_package_bytes = 512ull * 1024 * 1024;
  std::optional<Path> test_ca_file;  // trusted besides the system's (test builds only)
};

class SelfUpdater {
 public:
  SelfUpdater(UpdaterSettings settings, AppHandle app);

  // The newer update the service offers, or nothing; remembered for download_and_install.
  Result<std::optional<AvailableUpdate>> check();
  // Installs the update found by the last check (checking first when there was none).
  Status download_and_install(const UpdateProgressObserver& observer);

 private:
  Status require_configuration() const;

  UpdaterSettings settings_;
  AppHandle app_;
  std::mutex mutex_;
  std::optional<AvailableUpdate> offered_;
};

}  // namespace ulvara
