/*
 * Reads, checks and saves the download preferences, and derives from them the install root and the
 * speed limit. Stored text and already parsed command arguments go through one field table and one
 * conversion, so both follow the same member rules. Value ranges are enforced on saving, not on
 * loading. Saving runs its checks first and then replaces the file as a whole.
 */
#include "records/download_settings.h"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "platform/path_components.h"
#include "records/json_writer.h"
#include "records/list_store.h"
#include "records/recordable_path.h"

namespace ulvara {
namespace {

constexpr std::string_view kSettingsFile = "download-settings.json";

// The order is a contract: settings_from_fields takes values by these indexes, and a record stored
// as an array is read by position. The first flag marks members an object must hold, the second
// those an array must reach, so [null,null,2,false] is complete with four elements.
constexpr std::array<FieldSpec, 7> kDownloadSettingsFields{{
    {"installDirectory", FieldKind::nullable_string, false, true},
    {"maxDownloadMbps", FieldKind::nullable_float, false, true},
    {"maxConcurrentDownloads", FieldKind::u8, true, true},
    {"preallocateSpace", FieldKind::boolean, true, true},
    {"resourceSaverMode", FieldKind::boolean, false, false},
    {"shutdownAfterDownloads", FieldKind::boolean, false, false},
    {"shutdownDelayMinutes", FieldKind::u32, false, false},
}};
constexpr RecordSpec kDownloadSettingsSpec{"struct DownloadSettings", kDownloadSettingsFields};

// Absent members of a stored record take these values (not those of a missing file).
DownloadSettings settings_from_fields(FieldValues v) {
  DownloadSettings s;
  s.installDirectory = take_nullable_string(v[0]);
  s.maxDownloadMbps = take_nullable_float(v[1]);
  // The cast loses nothing, because the u8 field kind has already refused 256 or -1. The fallback
  // is not reached either, as this member is required in both forms.
  s.maxConcurrentDownloads = static_cast<uint8_t>(take_unsigned(v[2], 0));
  s.preallocateSpace = take_boolean(v[3], false);
  s.resourceSaverMode = take_boolean(v[4], false);
  s.shutdownAfterDownloads = take_boolean(v[5], false);
  s.shutdownDelayMinutes = static_cast<uint32_t>(take_unsigned(v[6], 5));
  return s;
}

// Unset optionals are written as null rather than left out, so the output has the same seven
// members whatever the settings are.
std::string settings_json(const DownloadSettings& s, JsonWriter::Layout layout) {
  JsonWriter w(layout);
  w.begin_object();
  w.key("installDirectory");
  if (s.installDirectory) w.string(*s.installDirectory);
  else w.null();
  w.key("maxDownloadMbps");
  if (s.maxDownloadMbps) w.float64(*s.maxDownloadMbps);
  else w.null();
  w.key("maxConcurrentDownloads");
  w.unsigned_integer(s.maxConcurrentDownloads);
  w.key("preallocateSpace");
  w.boolean(s.preallocateSpace);
  w.key("resourceSaverMode");
  w.boolean(s.resourceSaverMode);
  w.key("shutdownAfterDownloads");
  w.boolean(s.shutdownAfterDownloads);
  w.key("shutdownDelayMinutes");
  w.unsigned_integer(s.shutdownDelayMinutes);
  w.end_object();
  return w.take();
}

// The relative check comes first so that no folder is created below the working folder. An empty
// string skips both this check and the creation, and is refused by the status test at the end.
Status check_install_directory(FileSystem& fs, const std::string& folder) {
  if (!folder.empty() && !Path(folder).is_absolute()) return fail(kRelativeInstallDirectoryText);
  if (!folder.empty()) {
    if (auto created = fs.create_directories(folder); !created)
      return fail("Could not access the installation folder: " + created.error().message());
  }
  auto status = fs.status(folder);
  if (!status || !status->is_directory()) return fail("The installation location is not a folder.");
  return {};
}

}  // namespace

DownloadSettings default_download_settings() { return DownloadSettings{}; }

Result<Path> download_settings_path(const AppHandle& app) { return store_file_path(app, kSettingsFile); }

Result<DownloadSettings> load_download_settings(const AppHandle& app) {
  Path path = TRY(download_settings_path(app));
  auto text = read_text_file(*app.fs, path);
  if (!text) {
    // With no file preallocateSpace is true and two downloads may run; the fallbacks in
    // settings_from_fields play no part here.
    if (text.error().not_found()) return default_download_settings();
    return fail(text.error().message());
  }
  JsonTextReader reader(*text);
  auto settings = read_download_settings(reader);
  if (settings) {
    // The record reader stops after the closing bracket, so text left behind it has to be caught
    // separately.
    if (auto end = reader.expect_end(); !end) settings = std::unexpected(end.error());
  }
  if (!settings) return fail("Download settings are invalid: " + settings.error().text());
  if (settings->installDirectory && holds_nul(*settings->installDirectory))
    return fail(fmt::format("Download settings are invalid: `installDirectory`: {}", kNulInPathText));
  return *settings;
}

std::string download_settings_to_json(const DownloadSettings& settings) {
  return settings_json(settings, JsonWriter::compact);
}

std::string download_settings_to_pretty_json(const DownloadSettings& settings) {
  return settings_json(settings, JsonWriter::pretty);
}

JsonResult<DownloadSettings> read_download_settings(JsonTextReader& reader) {
  return map_value(reader.read_record(kDownloadSettingsSpec), settings_from_fields);
}

JsonResult<DownloadSettings> download_settings_from_value(const nlohmann::json& value) {
  return map_value(record_from_value(value, kDownloadSettingsSpec), settings_from_fields);
}

Result<std::string> get_download_settings(const AppHandle& app) {
  return map_value(load_download_settings(app), download_settings_to_json);
}

Result<DownloadSettings> set_download_settings(const AppHandle& app, DownloadSettings settings) {
  // The first failing check decides the message. The folder check comes after the numeric ones
  // because it may create directories, which a refused number must not cause.
  if (settings.maxConcurrentDownloads < 1 || settings.maxConcurrentDownloads > 5)
    return fail("Choose between 1 and 5 simultaneous downloads.");
  if (settings.maxDownloadMbps) {
    double limit = *settings.maxDownloadMbps;
    // NaN fails any comparison; isfinite and the negated range test both turn it away.
    if (!std::isfinite(limit) || !(limit >= 0.1 && limit <= 1000.0))
      return fail("Download speed limit must be between 0.1 and 1000 MB/s, or unlimited.");
  }
  if (settings.shutdownDelayMinutes < 1 || settings.shutdownDelayMinutes > 180)
    return fail("Shutdown delay must be between 1 and 180 minutes.");
  if (settings.installDirectory) TRY(check_install_directory(*app.fs, *settings.installDirectory));
  Path path = TRY(download_settings_path(app));
  // The temporary file sits beside the target, so the rename that replaces it stays within one
  // directory.
  Path temporary = path;
  temporary += ".tmp";
  TRY(replace_file_atomically(*app.fs, path, temporary, download_settings_to_pretty_json(settings)));
  return settings;
}

// A root whose path is not valid UTF-8 could only be recorded as another path: refused.
Result<Path> install_root(const DownloadSettings& settings, const Path& data_folder) {
  // The data folder's path is checked in this branch alone, since it does not matter when the
  // setting names another root.
  if (!settings.installDirectory) {
    TRY(check_recordable_path(data_folder, RecordedPath::data_folder));
    return data_folder / "games";
  }
  Path root(*settings.installDirectory);
  if (!root.is_absolute()) return fail(kRelativeInstallDirectoryText);
  TRY(check_recordable_path(root, RecordedPath::folder));
  return root;
}

std::optional<double> effective_speed_limit(const DownloadSettings& settings) {
  constexpr double kMegabyte = 1048576.0;
  std::optional<double> mbps = settings.maxDownloadMbps;
  // The mode lowers a limit but does not raise one: 2 stays 2, 50 becomes 5, and unlimited becomes
  // 5, which is 5,242,880 bytes per second.
  if (settings.resourceSaverMode && (!mbps || *mbps >= 5.0)) mbps = 5.0;
  if (!mbps) return std::nullopt;
  return *mbps * kMegabyte;
}

}  // namespace ulvara
