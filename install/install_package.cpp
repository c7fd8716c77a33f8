#include "install/install_package.h"

#include <fmt/format.h>

#include "install/dll_check.h"
#include "install/download_files.h"
#include "install/extract_package.h"
#include "install/game_placement.h"
#include "install/install_folders.h"
#include "install/install_texts.h"
#include "install/package_checks.h"
#include "install/package_hash.h"
#include "install/progress_events.h"
#include "platform/path_components.h"
#include "platform/utf8.h"
#include "library/folder_recovery.h"
#include "library/folder_swaps.h"
#include "library/installed_games_change.h"
#include "records/list_store.h"
#include "records/recordable_path.h"
#include "records/size_text.h"
#include "records/working_folders.h"

namespace ulvara {
namespace {

void discard_download(FileSystem& fs, const DownloadedPackage& package) {
  discard_download_files(fs, {package.part_file.parent_path(), package.part_file, package.progress_file});
}

Status check_package_size(FileSystem& fs, const DownloadedPackage& package) {
  FileStatus status = TRY(fs.status(package.part_file));
  if (status.size != package.total)
    return fail(fmt::format("Downloaded package size mismatch: expected {} bytes, found {}. Retry the download.",
                            package.total, status.size));
  return {};
}

// The package's digest (taken while it arrived, else of the open file) must be the one the
// service vouched for; a package that is not is of no use for a resume either, so both
// download files go.
Status verify_digest(FileSystem& fs, File& file, const DownloadedPackage& package) {
  std::string digest;
  if (package.received_sha256) digest = *package.received_sha256;
  else digest = TRY(hash_package_sha256(file));
  if (digest == package.expected_sha256) return {};
  discard_download(fs, package);
  return fail(
      "Package integrity verification failed (SHA-256 mismatch). The downloaded file was discarded; ask the "
      "publisher to re-upload the build.");
}

// A package that fails its own checks (no ZIP, unsafe names, no usable executable) fails them
// again however often it is downloaded, so it is no use kept for a resume: both download files
// go, as after a digest mismatch, and the next try downloads afresh.
std::unexpected<std::string> refuse_package(FileSystem& fs, const DownloadedPackage& package, std::string text) {
  discard_download(fs, package);
  return fail(std::move(text));
}

Result<ZipArchive> check_archive(FileSystem& fs, File& file, const DownloadedPackage& package) {
  auto archive = ZipArchive::open(file);
  if (!archive)
    return refuse_package(fs, package, fmt::format("The downloaded package is not a valid ZIP: {}", archive.error()));
  auto needed = check_package_entries(*archive);
  if (!needed) return refuse_package(fs, package, needed.error());
  auto free = fs.free_space(package.install_root);
  if (!free) return fail(fmt::format("Could not check installation space: {}", free.error().message()));
  if (*free < *needed)
    return fail(fmt::format("Not enough free space to extract this game. It needs about {}; {} is available.",
                            size_text(*needed), size_text(*free)));
  return std::move(*archive);
}

// Extraction, executable and dependency checks into the staging folder, which is then forced
// to disk whole, so that once the swap commits it a power loss cannot leave the recorded game
// with empty files; on a failure the staging folder goes. Answers the executable relative to
// the staging folder.
Result<Path> stage_package(const AppHandle& app, ZipArchive& archive, const InstallFolders& folders,
                           const DownloadedPackage& package) {
  FileSystem& fs = *app.fs;
  auto staged = [&]() -> Result<Path> {
    TRY(extract_package_files(fs, archive, folders.staging));
    auto executable = choose_package_executable(fs, folders.staging, package.declared_executable);
    if (!executable) return refuse_package(fs, package, executable.error());
    auto status = fs.status(*executable);
    if (!path_lies_in(executable->native(), folders.staging.native()) || !status || !status->is_file())
      return refuse_package(fs, package, "The package did not produce a valid executable inside its staging folder.");
    Path relative = executable->lexically_relative(folders.staging);
    auto recordable = check_recordable_path(relative, RecordedPath::package_file);
    if (!recordable) return refuse_package(fs, package, recordable.error());
    TRY(check_dll_dependencies(app, *executable, folders.staging));
    TRY(sync_tree(fs, folders.staging));
    return relative;
  }();
  if (!staged) (void)remove_tree(fs, folders.staging);
  return staged;
}

// Moves the staging folder into the install folder's place, the old folder of this version
// aside first. Answers whether an old folder was moved aside.
Result<bool> swap_into_place(FileSystem& fs, FolderCommand& command, const InstallFolders& folders) {
  bool moved_aside = false;
  if (fs.status(folders.install)) {
    if (auto moved = rename_no_replace_durably(fs, folders.install, folders.aside); !moved) {
      command.clean_up(remove_tree(fs, folders.staging));
      return fail(fmt::format("Could not preserve the existing installation: {}", moved.error().message()));
    }
    moved_aside = true;
  }
  auto activated = rename_no_replace_durably(fs, folders.staging, folders.install);
  if (activated) return moved_aside;
  std::string note;
  if (moved_aside) {
    if (auto restored = rename_no_replace_durably(fs, folders.aside, folders.install); !restored) {
      command.keep_noted();
      note = fmt::format(" The previous files remain preserved at {} (restore error: {}).", path_text(folders.aside),
                         restored.error().message());
    }
  }
  command.clean_up(remove_tree(fs, folders.staging));
  return fail(fmt::format("Could not activate the new installation: {}.{}", activated.error().message(), note));
}

// Records the new installation; when the list cannot be saved, the new folder goes and the old
// one comes back. The new folder leaves under its staging name in one rename before the old one
// returns, so a crash never leaves a half-deleted folder under the version's name.
Status record_or_roll_back(const AppHandle& app, FolderCommand& command, const InstallFolders& folders,
                           bool moved_aside, const InstalledGame& game) {
  FileSystem& fs = *app.fs;
  auto recorded = record_installed_game(app, game.slug, game);
  if (recorded) return {};
  auto left = rename_no_replace_durably(fs, folders.install, folders.staging);
  if (left) command.clean_up(remove_tree(fs, folders.staging));
  else if (!moved_aside) command.clean_up(discard_folder(fs, folders.install));
  else command.keep_noted();
  if (moved_aside) {
    auto restored = left ? rename_no_replace_durably(fs, folders.aside, folders.install) : left;
    command.clean_up(restored);
    if (!restored)
      return fail(fmt::format(
          "Could not save the installed-game library ({}). The previous game files are preserved at {} but automatic "
          "restoration failed: {}",
          recorded.error(), path_text(folders.aside), restored.error().message()));
  }
  return fail(fmt::format("Could not save the installed-game library; the previous installation was restored: {}",
                          recorded.error()));
}

}  // namespace

Status record_installed_game(const AppHandle& app, std::string_view slug, const InstalledGame& game) {
  return change_installed_games(app, [&](std::vector<InstalledGame>& games) -> Status {
    remove_games_with_slug(games, slug);
    games.push_back(game);
    return {};
  });
}

Result<InstalledGame> install_downloaded_package(const DownloadedPackage& package) {
  const AppHandle& app = *package.app;
  FileSystem& fs = *app.fs;
  DownloadFilesInUse in_use(package.slug);  // the recovery pass leaves its part and progress files

  // A game moved while its version downloaded: the version belongs in its new folder.
  TRY(check_game_not_moved(app, package.slug, package.install_root));
  TRY(check_package_size(fs, package));
  // One open file serves the checks and the extraction (and the digest when it was not taken
  // while the package arrived); nothing else writes the part file of a registered download,
  // so the bytes that are extracted are the bytes that were verified.
  auto file = fs.open(package.part_file, OpenMode::read);
  if (!file)
    return fail(fmt::format("Could not open the downloaded package for integrity verification: {}",
                            file.error().message()));
  TRY(verify_digest(fs, **file, package));
  ZipArchive archive = TRY(check_archive(fs, **file, package));

  Path game_folder = package.install_root / package.slug;
  if (auto made = create_directories_durably(fs, game_folder); !made)
    return fail(fmt::format("Could not create the game folder: {}", made.error().message()));
  // The staging and aside folders belong to this run until it ends (records/working_folders.h).
  ActiveRun run = TRY(start_run());
  InstallFolders folders = install_folders(game_folder, package.version, run->process_id, run->nanoseconds);

  Path executable = TRY(stage_package(app, archive, folders, package));
  // The swap, the record and the clean-up hold the game folders' lock, after the recovery of
  // what a killed operation left (folder_recovery.h); the staging folder is this run's.
  auto command = begin_folder_command(app, {.roots = {package.install_root}});
  if (!command) {
    (void)remove_tree(fs, folders.staging);
    return fail(command.error());
  }
  // Or while it was staged: the game folder here was made anew, for this version alone.
  if (auto placed = check_game_not_moved(app, package.slug, package.install_root); !placed) {
    command->clean_up(remove_tree(fs, folders.staging));
    (void)fs.remove_directory(game_folder);  // only when nothing else is in it
    return fail(placed.error());
  }
  // Between the renames, and until the list names the new folder, the version folder is not
  // the one the list describes: list reads that find the game missing wait for the swap.
  FolderSwap swap = begin_folder_swap();
  bool moved_aside = TRY(swap_into_place(fs, *command, folders));
  InstalledGame game{package.slug, installed_game_name(package.title), package.version, path_text(folders.install),
                     path_text(folders.install / executable)};
  TRY(record_or_roll_back(app, *command, folders, moved_aside, game));
  swap.end();

  if (moved_aside) command->clean_up(discard_folder(fs, folders.aside));
  discard_download(fs, package);
  send_download_progress(app, package.slug, download_status::downloaded, package.total, package.total);
  return game;
}

}  // namespace ulvara
