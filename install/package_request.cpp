/*
 * Sends the package request, settles whether a partial download can continue, and hands back a
 * reply with its body still unread once the checks have passed. request_package drives the rest:
 * the helpers build and send the request, and wait_for_reply_head polls for the head so that a
 * pause or cancel ends the wait as RequestStopped, not as a failure. The local resume_offset
 * carries the outcome of the negotiation: it drops to 0 when the download starts over, and the
 * expected status, the total and the returned offset follow from it.
 */
#include "install/package_request.h"

#include <fmt/format.h>

#include "install/byte_counts.h"
#include "install/download_space.h"
#include "install/download_throttle.h"
#include "install/package_headers.h"
#include "platform/http_status.h"
#include "platform/utf8.h"
#include "records/download_settings.h"

namespace ulvara {
namespace {

using std::chrono::milliseconds;

HttpRequest package_http_request(const AppHandle& app, const PackageRequest& request, uint64_t resume_offset) {
  HttpRequest http{
      .url = fmt::format("{}/api/games/{}/download", app.account_service.base_url, request.slug),
      .query = {{"ticket", request.ticket}},
      .headers = {},
      .extra_ca_file = app.account_service.test_ca_file,
  };
  // A fresh download sends no Range and expects a plain 200; with 1000 bytes held it asks for
  // "bytes=1000-", which begins at the first byte still missing.
  if (resume_offset > 0) http.headers.emplace_back("Range", fmt::format("bytes={}-", resume_offset));
  return http;
}

// A sent request with its head received, or the stop that ended the wait.
struct SentRequest {
  std::unique_ptr<HttpExchange> exchange;
  std::optional<DownloadStop> stop;
};

Result<SentRequest> send_request(const AppHandle& app, const DownloadControl& control, const HttpRequest& http) {
  auto exchange = TRY(app.http->get(http));
  auto stop = TRY(wait_for_reply_head(app, control, *exchange));
  return SentRequest{std::move(exchange), stop};
}

Result<SentRequest> send_with_message(const AppHandle& app, const DownloadControl& control, const HttpRequest& http,
                                      std::string_view message) {
  auto sent = send_request(app, control, http);
  // The message must hold one {} for the error; as it arrives at run time, fmt checks it only
  // here, once a request has failed.
  if (!sent) return fail(fmt::format(fmt::runtime(message), sent.error()));
  return sent;
}

Result<Path> create_install_root(const AppHandle& app, const PackageRequest& request) {
  DownloadSettings chosen;
  chosen.installDirectory = request.install_directory;
  // A recorded game root wins, and the settings are then not consulted at all.
  Path root = request.game_root ? *request.game_root : TRY(install_root(chosen, request.data_folder));
  auto created = create_directories_durably(*app.fs, root);
  if (!created) return fail(fmt::format("Could not access the installation drive: {}", created.error().message()));
  return root;
}

}  // namespace

// 1500 ms reads as "1.5 seconds" and 30000 ms as "30 seconds", since {:g} drops trailing zeros.
std::string stall_text(std::string_view what, milliseconds timeout) {
  return fmt::format("{} for {:g} seconds", what, static_cast<double>(timeout.count()) / 1000.0);
}

Result<std::optional<DownloadStop>> wait_for_reply_head(const AppHandle& app, const DownloadControl& control,
                                                        HttpExchange& exchange) {
  Clock& clock = *app.clock;
  auto started = clock.now();
  for (;;) {
    // Looked at before each slice, so a stop requested before the call ends it without waiting,
    // and a later one is noticed once the current slice is over.
    if (auto stop = requested_stop(control)) return stop;
    if (TRY(exchange.wait_for_head(kNetworkWaitSlice))) return std::nullopt;
    if (clock.now() - started >= app.download_stall_timeout)
      return fail(stall_text("the server sent no reply", app.download_stall_timeout));
  }
}

std::string refusal_body_text(const AppHandle& app, const DownloadControl& control, BodySource& body) {
  std::string bytes;
  Clock& clock = *app.clock;
  auto waiting_since = clock.now();
  while (bytes.size() < kRefusalBodyBytes && !control.stop_requested()) {
    auto piece = body.next_piece(kNetworkWaitSlice);
    if (!piece) return {};  // an unreadable body shows as nothing
    if (piece->kind == BodyPiece::end) break;
    if (piece->kind == BodyPiece::nothing_yet) {
      if (clock.now() - waiting_since >= app.download_stall_timeout) break;
      continue;
    }
    // With 4000 bytes held, a 1000-byte piece adds only 96. The cut may split a character, which
    // utf8_lossy then replaces.
    bytes.append(piece->bytes.substr(0, kRefusalBodyBytes - bytes.size()));
    // Each piece restarts the time-out, so it limits the silence between pieces and not the whole
    // reading.
    waiting_since = clock.now();
  }
  std::string text = utf8_lossy(bytes);
  return std::string(first_chars(text, kRefusalBodyChars));
}

Result<PackageOutcome> request_package(const AppHandle& app, const DownloadControl& control,
                                       const PackageRequest& request) {
  FileSystem& fs = *app.fs;
  uint64_t resume_offset = request.resume_offset;
  SentRequest sent = TRY(send_with_message(app, control, package_http_request(app, request, resume_offset),
                                           "Could not download the game: {}"));
  if (sent.stop) return RequestStopped{*sent.stop, resume_offset};

  // Resume negotiation: a range that does not continue exactly where the part file ends is
  // never written into it.
  std::optional<uint64_t> range_total;
  if (resume_offset > 0) {
    const HttpHead& head = sent.exchange->head();
    if (head.status == 206) {
      auto content_range = visible_header(head, "content-range");
      range_total = content_range ? check_content_range(*content_range, resume_offset, head.content_length) : std::nullopt;
      if (!range_total) {
        discard_download_files(fs, request.files);
        resume_offset = 0;
        // Assigning `sent` destroys the first exchange, and `head` may refer into it, so `head`
        // must not be read after this.
        sent = TRY(send_with_message(app, control, package_http_request(app, request, 0),
                                     "Could not restart the download after an invalid Range response: {}"));
        if (sent.stop) return RequestStopped{*sent.stop, 0};
      }
    } else if (head.status == 200) {
      // A 200 means the server ignored the Range and sends the package from its first byte; this
      // same reply is used, without a second request.
      discard_download_files(fs, request.files);
      resume_offset = 0;
    } else if (head.status == 416) {
      // Retrying the same range would fail the same way for ever: start afresh next time.
      discard_download_files(fs, request.files);
      return fail(fmt::format(
          "The server could not resume this download ({}). The partial file was discarded; retry to download it again.",
          http_status_text(head.status)));
    } else {
      return fail(fmt::format(
          "The server could not resume this download ({}). The partial file was kept; retry to restart safely.",
          http_status_text(head.status)));
    }
  }

  HttpExchange& exchange = *sent.exchange;
  const HttpHead& head = exchange.head();
  // After a restart the new reply must be a 200; a 206 that was not asked for is refused here.
  int expected_status = resume_offset == 0 ? 200 : 206;
  if (head.status != expected_status)
    return fail(fmt::format("Download server returned {}: {}", http_status_text(head.status),
                            refusal_body_text(app, control, exchange)));

  std::optional<std::string> declared_executable = visible_header(head, "x-archive-executable");
  std::optional<std::string> expected_sha256 = trusted_sha256(visible_header(head, "x-archive-sha256"));
  if (!expected_sha256)
    return fail("The server did not provide a valid trusted SHA-256 checksum. Installation was stopped.");
  if (!head.content_length) return fail("The server did not provide the package size. Installation was stopped.");

  // Content-Length covers only what this reply carries: 4000 bytes after an offset of 1000 make
  // 5000. Saturating keeps a huge length at the top of the range, where the size limit refuses it,
  // instead of wrapping to a small total.
  uint64_t total = saturating_add(*head.content_length, resume_offset);
  // A short range is caught here: "bytes 1000-1999/5000" with length 1000 gives a total of 2000,
  // not 5000.
  if (range_total && *range_total != total)
    return fail("The server's range length does not match the declared package size. Retry the download.");
  if (total > kPackageSizeLimit) return fail(kPackageTooLargeText);

  Path install_root = TRY(create_install_root(app, request));
  // Looked up after the negotiation, so that a part file discarded above no longer counts as
  // existing. A failed lookup counts as 0 bytes.
  auto part = fs.status(request.files.part);
  uint64_t existing = part ? part->size : 0;
  TRY(check_download_space(fs, request.files.folder, install_root, total, existing));

  return PackageReply{
      .reply = std::move(sent.exchange),
      .resume_offset = resume_offset,
      .total = total,
      .expected_sha256 = std::move(*expected_sha256),
      .declared_executable = std::move(declared_executable),
      .install_root = std::move(install_root),
  };
}

}  // namespace ulvara
