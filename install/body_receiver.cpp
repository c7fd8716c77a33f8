/*
 * Takes one package from the network into its part file and returns the digest. run pulls pieces
 * one at a time; take_chunk throttles, checks and writes each, then moves the hasher on and has
 * progress saved and reported. These steps share downloaded_, the length written so far, which
 * starts at the resume offset. A stop, a stall or a failed check comes back as a failed Result,
 * and the files are deleted only after a cancel or a package over the size limit.
 */
#include "install/body_receiver.h"

#include <fmt/format.h>


#include "install/byte_counts.h"
#include "install/download_stop.h"
#include "install/package_hash.h"
#include "install/package_request.h"
#include "install/progress_events.h"
#include "install/progress_saver.h"

namespace ulvara {
namespace {

constexpr const char* kEndedEarlyText =
    "The download ended before the full package arrived. Resume it from Downloads.";
constexpr const char* kBeyondTotalText =
    "The server sent more data than the package size it declared. Retry the download.";

class Receiver {
 public:
  Receiver(const ReceiveJob& job, std::unique_ptr<File> part_file)
      : job_(job),
        fs_(*job.app.fs),
        clock_(*job.app.clock),
        part_(std::move(part_file)),
        hasher_(std::make_unique<GrowingFileHasher>(*part_, job.resume_offset)),
        saver_(std::make_unique<ProgressSaver>(fs_, job.files.progress)),
        downloaded_(job.resume_offset),
        last_saved_(job.resume_offset),
        last_reported_(job.resume_offset),
        last_report_time_(clock_.now()),
        waiting_since_(last_report_time_) {}

  Result<std::string> run(BodySource& body) {
    for (;;) {
      // Looked at before each piece, so a stop asked for during a throttle wait, which makes
      // take_chunk return early, is answered on the next turn.
      if (auto stop = requested_stop(job_.control)) return handle_stop(*stop);
      TRY(saver_->failure());
      auto piece = body.next_piece(kNetworkWaitSlice);
      if (!piece) return fail(fmt::format("Download interrupted: {}", piece.error()));
      if (piece->kind == BodyPiece::end) return finish();
      if (piece->kind == BodyPiece::nothing_yet) {
        TRY(check_stall());
        continue;
      }
      TRY(take_chunk(piece->bytes));
      // Set after take_chunk, so time spent on throttling or disk writes does not count as the
      // server's silence.
      waiting_since_ = clock_.now();
    }
  }

 private:
  Status check_stall() {
    if (clock_.now() - waiting_since_ < job_.app.download_stall_timeout) return {};
    return fail(fmt::format("Download interrupted: {}",
                            stall_text("the server sent no data", job_.app.download_stall_timeout)));
  }

  Status take_chunk(std::string_view chunk) {
    wait_for_download_slot(job_.throttle, job_.control, job_.limit, chunk.size());
    // A request that came during the wait drops this chunk: it is neither written nor counted.
    if (job_.control.stop_requested()) return {};

    // The saturating sum cannot wrap round, and once it is within the limit the plain sum below
    // cannot either. With a total of 100, 90 held and a chunk of 20, the second check fails at 110
    // before a byte is written.
    if (saturating_add(downloaded_, chunk.size()) > kPackageSizeLimit) {
      drop_files();
      return fail(kPackageTooLargeText);
    }
    if (downloaded_ + chunk.size() > job_.total) return fail(kBeyondTotalText);
    TRY(part_->write_all(chunk.data(), chunk.size()));
    downloaded_ += chunk.size();
    // Told only after the write, since the hasher reads the bytes back from the file.
    hasher_->advance(downloaded_);

    if (downloaded_ - last_saved_ >= kProgressSaveBytes) {
      saver_->save(downloaded_);
      last_saved_ = downloaded_;
    }
    auto now = clock_.now();
    if (downloaded_ - last_reported_ >= kProgressReportBytes ||
        std::chrono::duration_cast<std::chrono::milliseconds>(now - last_report_time_) >= kProgressReportInterval) {
      send_download_progress(job_.app, job_.slug, download_status::downloading, downloaded_, job_.total);
      last_reported_ = downloaded_;
      last_report_time_ = now;
    }
    return {};
  }

  Result<std::string> handle_stop(DownloadStop stop) {
    if (stop == DownloadStop::cancelled) {
      drop_files();
      send_download_progress(job_.app, job_.slug, download_status::cancelled, downloaded_, job_.total);
      return fail(kDownloadCancelledText);
    }
    // The saver writes to the same progress file, so it is settled before the exact count goes
    // there; the last periodic save may be behind by almost kProgressSaveBytes.
    TRY(saver_->settle());
    TRY(write_download_progress(fs_, job_.files.progress, downloaded_));
    send_download_progress(job_.app, job_.slug, download_status::paused, downloaded_, job_.total);
    hasher_.reset();
    part_.reset();
    return fail(kDownloadPausedText);
  }

  Result<std::string> finish() {
    TRY(saver_->settle());
    // A shorter file is kept as it is, so a resume can go on from it.
    if (downloaded_ != job_.total) return fail(kEndedEarlyText);
    std::string digest = TRY(hasher_->finish(downloaded_));
    hasher_.reset();
    part_.reset();
    return digest;
  }

  // Deletes both files; the saver is stopped first so that it cannot write the progress file
  // again after its deletion.
  void drop_files() {
    saver_.reset();
    hasher_.reset();
    part_.reset();
    discard_download_files(fs_, job_.files);
  }

  const ReceiveJob& job_;
  FileSystem& fs_;
  Clock& clock_;
  std::unique_ptr<File> part_;
  std::unique_ptr<GrowingFileHasher> hasher_;  // reads part_: goes before it
  std::unique_ptr<ProgressSaver> saver_;
  uint64_t downloaded_;
  uint64_t last_saved_;
  uint64_t last_reported_;
  Clock::Instant last_report_time_;
  Clock::Instant waiting_since_;
};

}  // namespace

Result<std::string> receive_package_body(const ReceiveJob& job, BodySource& body, std::unique_ptr<File> part_file) {
  Receiver receiver(job, std::move(part_file));
  return receiver.run(body);
}

}  // namespace ulvara
