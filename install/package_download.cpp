/*
 * Runs a package download from the settings to a finished part file. download_game_package works
 * out where an earlier attempt stopped, sends the request, and then either reports a pause or
 * cancel that came before the reply, or opens the part file and hands it to receive_package_body.
 * The offset in the reply, not the one asked for, decides whether open_part_file starts afresh or
 * continues. A DownloadedPackage is returned only after the body was received.
 */
#include "install/package_download.h"

#include <fmt/format.h>

#include <variant>

#include "install/body_receiver.h"
#include "install/download_stop.h"
#include "install/game_placement.h"
#include "install/package_request.h"
#include "install/progress_events.h"
#include "records/download_settings.h"

namespace ulvara {
namespace {

// A request that ended while the server was still silent: nothing was received yet, so the
// files are as the resume left them (a pause keeps them, a cancel deletes them).
// The package size is not known yet: the events carry 0, which the page reads as unknown.
std::string end_before_receiving(const AppHandle& app, const GameDownload& game, const DownloadFiles& files,
                                 const RequestStopped& stopped) {
  if (stopped.stop == DownloadStop::cancelled) {
    discard_download_files(*app.fs, files);
    send_download_progress(app, game.slug, download_status::cancelled, stopped.resume_offset, 0);
    return kDownloadCancelledText;
  }
  send_download_progress(app, game.slug, download_status::paused, stopped.resume_offset, 0);
  return kDownloadPausedText;
}

}  // namespace

Result<std::unique_ptr<File>> open_part_file(FileSystem& fs, const DownloadFiles& files, uint64_t resume_offset,
                                             uint64_t total, bool preallocate) {
  std::unique_ptr<File> part = TRY(fs.open(files.part, OpenMode::read_write));
  if (resume_offset == 0) {
    TRY(part->truncate(0));
    // Progress is set to 0 before space is reserved, so a failed reservation leaves an emptied
    // file with a matching record, not an old offset.
    TRY(write_download_progress(fs, files.progress, 0));
    if (preallocate && total > 0) {
      auto reserved = part->allocate(total);
      if (!reserved) return fail(fmt::format("Could not reserve download space: {}", reserved.error().message()));
    }
  } else {
    // A longer part file (another package's preallocation) must not pass its tail for ours.
    FileStatus status = TRY(part->status());
    // With 200 bytes kept, a total of 300 and a 500-byte file, the file is cut to 300; a file
    // shorter than the total keeps its length.
    if (status.size > total) TRY(part->truncate(total));
  }
  TRY(part->seek(resume_offset));
  return part;
}

Result<DownloadedPackage> download_game_package(const AppHandle& app, const DownloadControl& control,
                                                DownloadThrottle& throttle, const GameDownload& game) {
  DownloadSettings settings = TRY(load_download_settings(app));
  std::optional<double> limit = effective_speed_limit(settings);
  Path data_folder = TRY(app.data_folder());
  DownloadFiles files = download_files(data_folder, game.slug, game.version);
  TRY(app.fs->create_private_directories(files.folder));
  discard_other_versions(*app.fs, files.folder, game.slug, game.version);
  uint64_t resume = resume_offset(*app.fs, files);
  std::optional<Path> game_folder = TRY(recorded_game_folder(app, game.slug));

  PackageOutcome outcome = TRY(request_package(app, control, {
      .slug = game.slug,
      .ticket = game.ticket,
      .resume_offset = resume,
      .files = files,
      .install_directory = settings.installDirectory,
      .data_folder = data_folder,
      .game_root = game_folder ? std::optional<Path>(game_folder->parent_path()) : std::nullopt,
  }));
  // A pause or cancel leaves as a failure too, with its event already sent, so the caller gets the
  // text as the error.
  if (auto* stopped = std::get_if<RequestStopped>(&outcome))
    return fail(end_before_receiving(app, game, files, *stopped));
  PackageReply reply = std::get<PackageReply>(std::move(outcome));

  auto part = TRY(open_part_file(*app.fs, files, reply.resume_offset, reply.total, settings.preallocateSpace));
  ReceiveJob job{
      .app = app,
      .control = control,
      .throttle = throttle,
      .limit = limit,
      .slug = game.slug,
      .files = files,
      .resume_offset = reply.resume_offset,
      .total = reply.total,
  };
  // The open file moves into the receiver, so part must not be used after this call.
  std::string received_sha256 = TRY(receive_package_body(job, *reply.reply, std::move(part)));

  // downloaded equals total because the body has been received by now. The package keeps a pointer
  // to app, so app must outlive it; the two digests are carried along without being compared here.
  return DownloadedPackage{
      .app = &app,
      .slug = game.slug,
      .title = game.title,
      .version = game.version,
      .part_file = files.part,
      .progress_file = files.progress,
      .install_root = std::move(reply.install_root),
      .total = reply.total,
      .downloaded = reply.total,
      .expected_sha256 = std::move(reply.expected_sha256),
      .received_sha256 = std::move(received_sha256),
      .declared_executable = std::move(reply.declared_executable),
  };
}

}  // namespace ulvara
