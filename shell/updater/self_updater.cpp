/*
 * Carries an update from the manifest to a started installer. A check fetches and reads the
 * manifest, stores the resulting offer under the mutex and returns it. Installing takes the stored
 * offer, or runs a check itself when there is none, then downloads, verifies, writes and starts
 * the package. Every step returns early on failure, so each one may rely on those before it.
 */
#include "shell/updater/self_updater.h"

#include <fmt/format.h>

#include "shell/updater/minisign.h"

namespace ulvara {

namespace {

constexpr uint64_t kMaxManifestBytes = 1024 * 1024;

// Writes the verified package as an executable file: to a temporary name first, forced to
// disk, then renamed, so a half-written installer never exists under its real name.
Result<Path> write_installer(FileSystem& fs, const Path& folder, std::string_view version, std::string_view bytes) {
  auto io = [](std::string_view what, const SystemError& error) {
    return fail(fmt::format("Could not save the update installer ({}): {}", what, error.message()));
  };
  if (auto made = fs.create_private_directories(folder); !made) return io("folder", made.error());
  Path target = folder / fmt::format("ulvara-launcher-{}-installer", version);
  Path temporary = folder / fmt::format("ulvara-launcher-{}-installer.partial", version);
  auto file = fs.open(temporary, OpenMode::write_truncate);
  if (!file) return io("open", file.error());
  if (auto written = (*file)->write_all(bytes.data(), bytes.size()); !written) return io("write", written.error());
  // The mode is set before the rename, so the file is already executable, for its owner only, when
  // it appears under its final name.
  if (auto mode = (*file)->set_mode(0700); !mode) return io("mode", mode.error());
  if (auto synced = (*file)->sync(); !synced) return io("sync", synced.error());
  file->reset();
  if (auto renamed = fs.rename(temporary, target); !renamed) return io("rename", renamed.error());
  return target;
}

}  // namespace

SelfUpdater::SelfUpdater(UpdaterSettings settings, AppHandle app)
    : settings_(std::move(settings)), app_(std::move(app)) {}

Status SelfUpdater::require_configuration() const {
  if (settings_.manifest_url.empty()) return fail("The updater is not configured: this build names no update service.");
  if (settings_.public_key.empty()) return fail("The updater is not configured: this build has no update public key.");
  // The parsed key is dropped here; parsing it only makes a malformed key fail before any network
  // traffic.
  TRY(parse_minisign_public_key(settings_.public_key));
  return {};
}

Result<std::optional<AvailableUpdate>> SelfUpdater::check() {
  TRY(require_configuration());
  std::string manifest = TRY(fetch_update_file(
      app_, {.url = settings_.manifest_url, .max_bytes = kMaxManifestBytes, .test_ca_file = settings_.test_ca_file}, {}));
  std::optional<AvailableUpdate> offer =
      TRY(read_update_manifest(manifest, settings_.current_version, update_platform_key()));
  std::lock_guard lock(mutex_);
  // An up-to-date answer stores nothing and so clears an earlier offer, while a failed fetch or an
  // unreadable manifest returns above and leaves the earlier one in place.
  offered_ = offer;
  return offer;
}

Status SelfUpdater::download_and_install(const UpdateProgressObserver& observer) {
  TRY(require_configuration());
  std::optional<AvailableUpdate> offer;
  {
    // The lock must end with this block: check() locks the same non-recursive mutex, so calling it
    // while holding the lock would deadlock.
    std::lock_guard lock(mutex_);
    offer = offered_;
  }
  if (!offer) offer = TRY(check());
  if (!offer) return fail("There is no newer update to install.");

  MinisignPublicKey key = TRY(parse_minisign_public_key(settings_.public_key));
  // The whole package stays in memory, so the bytes that pass the signature check are the very
  // bytes written to disk.
  std::string package = TRY(fetch_update_file(
      app_, {.url = offer->url, .max_bytes = settings_.max_package_bytes, .test_ca_file = settings_.test_ca_file},
      observer));
  if (observer.finished) observer.finished();

  // Nothing of the package runs, or even reaches its final name, before the signature holds.
  std::string trusted_comment = TRY(verify_minisign(key, offer->signature, package));
  TRY(check_signed_version(trusted_comment, offer->version, settings_.current_version));
  Path folder = TRY(app_.ensure_data_folder()) / "updates";
  Path installer = TRY(write_installer(*app_.fs, folder, offer->version, package));
  ProcessSpec spec{.program = installer, .arguments = {"--passive"}, .working_folder = folder,
                   .output_log = folder / "installer.log"};
  if (auto started = app_.processes->start(spec); !started)
    return fail(fmt::format("Could not start the update installer: {}", started.error().message()));
  return {};
}

}  // namespace ulvara
