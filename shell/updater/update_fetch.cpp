/*
 * Downloads one file into memory with a single GET and turns each way it can fail into a message
 * for the user. Control runs from the address check through the response head to a loop over body
 * pieces, with the size limit applied to both the declared length and the bytes that really
 * arrive. The observer hears of the start only after status and declared size have passed.
 */
#include "shell/updater/update_fetch.h"

#include <fmt/format.h>

#include "install/package_request.h"

namespace ulvara {
namespace {

constexpr int kMaxRedirects = 5;
constexpr const char* kUserAgent = "ULVARA-Launcher-Updater";

bool is_success(int status) { return status >= 200 && status <= 299; }

}  // namespace

Result<std::string> fetch_update_file(const AppHandle& app, const UpdateFileRequest& request,
                                      const UpdateProgressObserver& observer) {
  // Messages use this shortened form because a query may carry a signature or similar secret.
  std::string shown = address_without_query(request.url);
  if (!is_https_url(request.url)) return fail(fmt::format("Only HTTPS addresses are allowed: {}", shown));
  auto unreachable = [&](std::string_view reason) { return fail(fmt::format("Could not reach {}: {}", shown, reason)); };

  auto exchange = app.http->get({.url = request.url,
                                 .query = {},
                                 .headers = {{"User-Agent", kUserAgent}},
                                 .extra_ca_file = request.test_ca_file,
                                 .https_only = true,
                                 .max_redirects = kMaxRedirects});
  if (!exchange) return unreachable(exchange.error());
  HttpExchange& reply = **exchange;
  // No stop request reaches an update: each wait may last the whole stall time-out.
  auto head_arrived = reply.wait_for_head(app.download_stall_timeout);
  if (!head_arrived) return unreachable(head_arrived.error());
  if (!*head_arrived) return unreachable(stall_text("the server sent no reply", app.download_stall_timeout));

  const HttpHead& head = reply.head();
  if (!is_success(head.status)) return fail(fmt::format("{} answered with HTTP status {}.", shown, head.status));
  auto too_large = [&] { return fail(fmt::format("The answer from {} is larger than {} bytes.", shown, request.max_bytes)); };
  // This refuses an oversized file before reading its body. The length may be absent, so the loop
  // below counts as well.
  if (head.content_length && *head.content_length > request.max_bytes) return too_large();
  if (observer.started) observer.started(head.content_length);

  std::string body;
  for (;;) {
    auto piece = reply.next_piece(app.download_stall_timeout);
    if (!piece) return unreachable(piece.error());
    if (piece->kind == BodyPiece::end) break;
    if (piece->kind == BodyPiece::nothing_yet)
      return unreachable(stall_text("the server sent no data", app.download_stall_timeout));
    // Subtracting cannot wrap, since the body never grows past the limit. With a limit of 1024 and
    // 1000 bytes held, a piece of 30 exceeds the remaining 24 and is refused before being
    // appended.
    if (piece->bytes.size() > request.max_bytes - body.size()) return too_large();
    body.append(piece->bytes);
    if (observer.progress) observer.progress(piece->bytes.size());
  }
  // The client reports a connection closed early as the end: the count tells.
  if (head.content_length && body.size() != *head.content_length)
    return unreachable(fmt::format("the answer ended after {} of {} bytes", body.size(), *head.content_length));
  return body;
}

}  // namespace ulvara
