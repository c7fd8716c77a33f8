/*
 * Fetches one https address into memory over libcurl, within a byte limit. A request gets a fresh
 * handle and a Transfer on the stack of get(), which blocks until the transfer ends. Meanwhile
 * libcurl hands the body piece by piece to on_body, which fills the Transfer, informs the observer
 * and can stop early by returning 0. Afterwards get() weighs what on_body noted, the HTTP status
 * and libcurl's own code, in that order.
 */
#include "platform/https_client.h"

#include <curl/curl.h>

#include <cctype>

#include <fmt/format.h>

namespace ulvara {

bool is_https_url(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  char first = url[kScheme.size()];
  return first != '/' && first != '?' && first != '#';
}

namespace {

// Shared by get() and on_body for one transfer; the observer and the handle are borrowed and must
// outlive it.
struct Transfer {
  uint64_t max_bytes;
  const HttpsBodyObserver* observer;
  CURL* curl;
  std::string body;
  bool started = false;
  bool too_large = false;
  long refused_status = 0;
};

// A return value other than the length given makes libcurl abort with a write error, so the reason
// is noted in the Transfer first.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t length = size * count;
  if (!transfer->started) {
    transfer->started = true;
    long status = 0;
    curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
      // An error page is no update: stop before any of it counts as progress.
      transfer->refused_status = status;
      return 0;
    }
    curl_off_t declared = -1;
    curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    // A declared length of -1 means unknown. One over the limit is refused before the observer
    // hears of a start.
    if (declared > 0 && static_cast<uint64_t>(declared) > transfer->max_bytes) {
      transfer->too_large = true;
      return 0;
    }
    if (transfer->observer->on_start)
      transfer->observer->on_start(declared >= 0 ? std::optional<uint64_t>(declared) : std::nullopt);
  }
  // Catches a body whose length was not declared: with a limit of 10 and 8 bytes held, a piece of
  // 3 makes 11 and ends the transfer.
  if (transfer->body.size() + length > transfer->max_bytes) {
    transfer->too_large = true;
    return 0;
  }
  transfer->body.append(data, length);
  if (transfer->observer->on_chunk) transfer->observer->on_chunk(length);
  return length;
}

class CurlHttpsClient final : public HttpsClient {
 public:
  explicit CurlHttpsClient(HttpsSettings settings) : settings_(std::move(settings)) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
  }

  Result<std::string> get(const std::string& url, uint64_t max_bytes, const HttpsBodyObserver& observer) override {
    if (!is_https_url(url)) return fail(fmt::format("Only HTTPS addresses are allowed: {}", url));
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return fail("Could not start an HTTPS request.");
    Transfer transfer{max_bytes, &observer, curl.get(), {}};
    char error[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (settings_.ca_file) curl_easy_setopt(handle, CURLOPT_CAINFO, settings_.ca_file->c_str());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, settings_.connect_timeout_seconds);
    // Fewer than 1 byte a second for the whole stall time ends the transfer; a slow but moving one
    // has no overall time limit.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, settings_.stall_timeout_seconds);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 0L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "ULVARA-Launcher-Updater");
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);

    CURLcode code = curl_easy_perform(handle);
    long status = transfer.refused_status;
    // An answer without a body gives on_body nothing to judge, so its status is fetched here.
    if (status == 0) curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status != 0 && (status < 200 || status > 299))
      return fail(fmt::format("{} answered with HTTP status {}.", url, status));
    if (transfer.too_large)
      return fail(fmt::format("The answer from {} is larger than {} bytes.", url, max_bytes));
    // This comes last because a stop by on_body also shows up as a libcurl error, which would hide
    // the real reason.
    if (code != CURLE_OK)
      return fail(fmt::format("Could not reach {}: {}", url, error[0] ? error : curl_easy_strerror(code)));
    // A member of a local is not moved by itself on return; without the move the whole body would
    // be copied.
    return std::move(transfer.body);
  }

 private:
  HttpsSettings settings_;
};

}  // namespace

std::unique_ptr<HttpsClient> make_https_client(HttpsSettings settings) {
  return std::make_unique<CurlHttpsClient>(std::move(settings));
}

}  // namespace ulvara
