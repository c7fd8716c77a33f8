/*
 * Checks the request, answers at once when that version is already installed, and otherwise
 * registers the slug and runs the download and then the installation. The registration and the
 * in-use mark are held by local objects, so both end on success and on failure alike. The download
 * phase hands its result to the installation phase as one DownloadedPackage.
 */
#include "install/install_game.h"

#include "install/dll_check.h"
#include "install/install_package.h"
#include "library/folder_recovery.h"
#include "records/game_rules.h"
#include "records/list_store.h"

namespace ulvara {
namespace {

// Ends the slug's registration when the task leaves, by any road.
class Registration {
 public:
  Registration(DownloadManager& state, std::string slug) : state_(state), slug_(std::move(slug)) {}
  ~Registration() { state_.unregister_download(slug_); }
  // A copy would unregister the slug a second time when it is destroyed.
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  DownloadManager& state_;
  std::string slug_;
};

}  // namespace

Result<InstalledGame> download_and_install_game(const AppHandle& app, const DownloadControl& control,
                                                DownloadThrottle& throttle, const GameDownload& game) {
  // This check comes first, so that its failure ends the task before the download starts.
  TRY(require_windows_folder(app));
  DownloadedPackage package = TRY(download_game_package(app, control, throttle, game));
  return install_downloaded_package(package);
}

Result<InstalledGame> install_game(const AppHandle& app, DownloadManager& state, std::string_view slug_text,
                                   std::string_view title, std::string_view version_text, std::string_view ticket) {
  std::string slug = TRY(validate_new_game_identifier(slug_text));
  std::string version = TRY(validate_new_game_identifier(version_text));
  if (ticket.empty() || ticket.size() > kMaxTicketBytes) return fail(kInvalidTicketText);

  // The version asked for is installed and its files are there: nothing to download.
  auto games = TRY(load_installed_games(app));
  if (const InstalledGame* installed = find_game_by_slug(games, slug);
      installed && installed->version == version && game_files_present(*app.fs, *installed))
    return *installed;

  auto control = TRY(state.register_download(slug));
  Registration registration(state, slug);
  DownloadFilesInUse in_use(slug);  // the recovery pass leaves its part and progress files
  // The local shared pointer keeps this throttle alive for the whole run, whatever state.throttle
  // points to by then.
  std::shared_ptr<DownloadThrottle> throttle = state.throttle;
  return download_and_install_game(app, *control, *throttle, {slug, std::string(title), version, std::string(ticket)});
}

}  // namespace ulvara
