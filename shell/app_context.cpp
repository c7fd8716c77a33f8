/*
 * Derives the configuration first, so a rejected setting returns its error before any context is
 * made.
 */
#include "shell/app_context.h"

namespace ulvara {

Result<AppContext> build_app_context(const EmbeddedUiFiles& files, const Environment& environment) {
  AppConfig config = TRY(app_config_from_build(files, environment));
  return AppContext{std::move(config), AssetProvider(files), granted_shell_operations()};
}

}  // namespace ulvara
