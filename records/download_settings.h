// The user's download and installation preferences, stored whole in download-settings.json.
// A missing file reads as default_download_settings(); a stored object must hold
// maxConcurrentDownloads and preallocateSpace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/app_handle.h"
#include "records/json_reader.h"

namespace ulvara {

struct DownloadSettings {
  std::optional<std::string> installDirectory;
  std::optional<double> maxDownloadMbps;  // megabytes (1,048,576 bytes) per second
  uint8_t maxConcurrentDownloads = 2;
  bool preallocateSpace = true;
  bool resourceSaverMode = false;
  bool shutdownAfterDownloads = false;
  uint32_t shutdownDelayMinutes = 5;

  bool operator==(const DownloadSettings&) const = default;
};

DownloadSettings default_download_settings();

Result<Path> download_settings_path(const AppHandle& app);
Result<DownloadSettings> load_download_settings(const AppHandle& app);

std::string download_settings_to_json(const DownloadSettings& settings);
std::string download_settings_to_pretty_json(const DownloadSettings& settings);
JsonResult<DownloadSettings> read_download_settings(JsonTextReader& reader);
// The command argument `settings`, already parsed (members visited in key order).
JsonResult<DownloadSettings> download_settings_from_value(const nlohmann::json& value);

// Command bodies.
Result<std::string> get_download_settings(const AppHandle& app);
Result<DownloadSettings> set_download_settings(const AppHandle& app, DownloadSettings settings);

inline constexpr const char* kRelativeInstallDirectoryText =
    "The installation folder must be a full path (beginning with /). Choose it again in the download settings.";

// Where new games go: installDirectory, else `games` in the data folder. A relative folder
// (stored by an earlier build) is refused: it would be taken from the launcher's working
// folder, and the games recorded there could not be found again.
Result<Path> install_root(const DownloadSettings& settings, const Path& data_folder);

// The speed limit in force for a download, in bytes per second; nullopt when unlimited.
// Resource-saver mode caps it at 5 MB/s.
std::optional<double> effective_speed_limit(const DownloadSettings& settings);

}  // namespace ulvara
