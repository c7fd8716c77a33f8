// The install_game task: the identifier and ticket checks, the shortcut for a version that is
// installed already, one running download per game in the shared download state, the
// download and the installation, and the end of the registration whatever the outcome.
//
//   InstalledGame game = TRY(install_game(app, manager, slug, title, version, ticket));
#pragma once

#include <string_view>

#include "install/download_manager.h"
#include "install/package_download.h"
#include "platform/app_handle.h"
#include "records/installed_game.h"

namespace ulvara {

inline constexpr size_t kMaxTicketBytes = 4096;
inline constexpr const char* kInvalidTicketText = "Invalid or expired download ticket.";

Result<InstalledGame> install_game(const AppHandle& app, DownloadManager& state, std::string_view slug,
                                   std::string_view title, std::string_view version, std::string_view ticket);

// The body of the task: the download phase, then the installation phase.
Result<InstalledGame> download_and_install_game(const AppHandle& app, const DownloadControl& control,
                                                DownloadThrottle& throttle, const GameDownload& game);

}  // namespace ulvara
