// HTTP GET with a reply that is read step by step: first its head, then its body piece by
// piece, each wait bounded so that the caller stays responsive to pause and cancel. No
// redirect is followed unless the request allows some, and TLS certificates are always
// checked; a test build may trust one more certificate authority.
//
//   auto exchange = TRY(client.get({.url = base + "/api/x", .query = {{"ticket", t}}}));
//   while (!TRY(exchange->wait_for_head(150ms))) { …look at stop requests… }
//   if (exchange->head().status == 200) …exchange->next_piece(150ms)…
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/body_source.h"
#include "platform/expected.h"
#include "platform/file_system.h"

namespace ulvara {

struct HttpRequest {
  std::string url;  // without a query
  std::vector<std::pair<std::string, std::string>> query;    // encoded by the client
  std::vector<std::pair<std::string, std::string>> headers;  // "Range", "bytes=10-"
  std::optional<Path> extra_ca_file;  // PEM certificates trusted besides the system's
  bool https_only = false;            // plain http refused, redirects included
  int max_redirects = 0;              // redirects followed before the request fails
};

struct HttpHead {
  int status = 0;
  // As received, names in lower case, values with surrounding blanks removed.
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<uint64_t> content_length;

  // The first value of the header `name` (any letter case), as its bytes came.
  std::optional<std::string> header(std::string_view name) const;
};

class HttpExchange : public BodySource {
 public:
  // Waits at most `wait` for the reply head: true once it has arrived. A failure is the
  // client's error text, with the address shown without its query.
  virtual Result<bool> wait_for_head(std::chrono::milliseconds wait) = 0;
  // The head, once wait_for_head has answered true.
  virtual const HttpHead& head() const = 0;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Starts the request; nothing is waited for here.
  virtual Result<std::unique_ptr<HttpExchange>> get(const HttpRequest& request) = 0;
};

// The client over libcurl; each request gets a connection of its own.
HttpClient& real_http_client();

// The address with everything from its "?" on removed, for messages and logs.
std::string address_without_query(std::string_view url);

// Whether the address is an https:// URL with a host.
bool is_https_url(std::string_view url);

}  // namespace ulvara
