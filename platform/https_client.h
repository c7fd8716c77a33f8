// HTTPS GET over libcurl, for the self-updater. Certificates are always checked; test builds
// may add a CA file. Only https:// addresses are fetched, redirects included.
//
//   auto client = make_https_client({.ca_file = test_ca});
//   std::string manifest = TRY(client->get("https://updates.example/latest.json", 1 << 20,
//                                          {}));
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "platform/file_system.h"

namespace ulvara {

struct HttpsSettings {
  std::optional<Path> ca_file;     // extra trust anchors (test builds only)
  long connect_timeout_seconds = 20;
  long stall_timeout_seconds = 60;  // no byte received for this long ends the transfer
};

struct HttpsBodyObserver {
  // Called once before the first chunk with the declared length, when the server gave one.
  std::function<void(std::optional<uint64_t> content_length)> on_start;
  // Called for each received piece of the body.
  std::function<void(size_t chunk_length)> on_chunk;
};

class HttpsClient {
 public:
  virtual ~HttpsClient() = default;
  // The whole body of a 2xx answer; a larger body than `max_bytes` fails.
  virtual Result<std::string> get(const std::string& url, uint64_t max_bytes, const HttpsBodyObserver& observer) = 0;
};

std::unique_ptr<HttpsClient> make_https_client(HttpsSettings settings);

// Whether the address is an https:// URL with a host.
bool is_https_url(std::string_view url);

}  // namespace ulvara
