// The application context built once before the window opens: the configuration, the
// package information, the embedded interface files and the permission list.
//
//   AppContext context = TRY(build_app_context(embedded_ui_files(), real_environment()));
#pragma once

#include "shell/app_config.h"
#include "shell/embedded_files.h"
#include "shell/permissions.h"

namespace ulvara {

struct AppContext {
  AppConfig config;
  AssetProvider assets;
  PermissionList permissions;
};

Result<AppContext> build_app_context(const EmbeddedUiFiles& files, const Environment& environment);

}  // namespace ulvara
