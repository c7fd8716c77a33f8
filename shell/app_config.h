// The application's own configuration, fixed when the program is built: identity, the one
// window, the page's content security policy, the service addresses and the updater's
// settings. Development and test builds may take the account service address (and a test CA)
// from the environment.
//
//   AppConfig config = TRY(app_config_from_build(embedded_ui_files(), real_environment()));
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/expected.h"
#include "platform/file_system.h"
#include "shell/content_policy.h"
#include "shell/embedded_files.h"

namespace ulvara {

inline constexpr std::string_view kProductName = "ULVARA Launcher";

struct AppIdentity {
  std::string product_name{kProductName};
  std::string version;  // the project's version
  std::string identifier = "com.ulvara.launcher";
  std::string package_name = "ulvara-launcher";
  std::string author = "ULVARA";
  std::string description = "The desktop home for ULVARA software";
};

struct WindowConfig {
  std::string label = "main";
  std::string url;  // the embedded page
  std::string title{kProductName};
  int width = 1360, height = 860;
  int min_width = 960, min_height = 640;
  bool centered = true;
};

struct UpdaterConfig {
  std::string endpoint;    // "<update service>/latest.json"
  std::string public_key;  // base64 of the minisign public key text; never shown
  std::string install_mode = "passive";
};

struct AppConfig {
  AppIdentity identity;
  WindowConfig window;
  std::string account_service_url;
  std::string update_service_url;
  ContentPolicy policy;  // the configured policy, service addresses filled in
  UpdaterConfig updater;
  std::optional<Path> test_ca_file;  // extra trust anchor for HTTPS (test builds only)
  bool environment_overrides = false;
};


// "https://host[:port]" (or "http://" with a loopback host), without path or trailing slash;
// nothing for any other text.
std::optional<std::string> service_origin(std::string_view text);

Result<AppConfig> app_config_from_build(const EmbeddedUiFiles& files, const Environment& environment);

}  // namespace ulvara
