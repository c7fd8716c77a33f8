// The development service (node devservice/server.js) started for one test on a free port of
// the loopback, with its own data folder, and stopped with the test. Its control API scripts
// faults, hands out download tickets and shows what the service was asked.
//
//   DevService service;                                  // or DevService({.https = true})
//   service.add_package("star-run", bytes, "Star Run/StarRun.exe");
//   app.account_service.base_url = service.url();
//   std::string ticket = service.ticket("star-run");
//   service.add_fault({{"dropAfterBytes", 300000}});
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace ulvara::testing {

struct DevServiceOptions {
  bool https = false;
  // Where the service keeps its data and its log, emptied first and left for a look after
  // the test; empty: a temporary folder removed with the service.
  std::filesystem::path folder;
};

// One answer of a request to the service.
struct HttpAnswer {
  int status = 0;       // 0: no answer at all (`text` says why)
  nlohmann::json body;  // null when the body is not JSON
  std::string text;
};

class DevService {
 public:
  explicit DevService(DevServiceOptions options = {});
  ~DevService();
  DevService(const DevService&) = delete;
  DevService& operator=(const DevService&) = delete;

  const std::string& url() const { return url_; }
  // The certificate authority of an HTTPS service.
  std::filesystem::path ca_file() const { return folder_ / "tls" / "ca.pem"; }

  // Where the service reads the package of `slug` (for packages too large to pass as a text).
  std::filesystem::path package_path(const std::string& slug) const { return folder_ / "data" / "packages" / (slug + ".zip"); }
  // Puts a package into the service's data folder.
  void add_package(const std::string& slug, const std::string& bytes,
                   const std::optional<std::string>& executable = std::nullopt);
  std::string ticket(const std::string& slug);
  void add_fault(const nlohmann::json& fault);
  nlohmann::json downloads();  // the download requests so far
  void release_stalled();
  void reset();
  // The request log as "METHOD PATH STATUS none|bearer ORIGIN" lines, preflights left out.
  std::vector<std::string> request_lines();

  // A request to the service itself, optionally with a bearer token.
  HttpAnswer request(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr,
                     const std::string& bearer = {});
  // The same with a body of raw bytes of that content type (an upload part).
  HttpAnswer send(const std::string& method, const std::string& path, const std::string& body,
                  const std::string& content_type, const std::string& bearer = {});
  // A control request (`path` below "/__control"), whatever it answers.
  HttpAnswer control_answer(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr);
  // A control request that must succeed; answers the parsed reply body. Throws, failing the
  // test, on a transport error or any status but 200.
  nlohmann::json control(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr);

 private:
  std::optional<TempFolder> temporary_;
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  std::string url_;
};

// Package bytes that differ from offset to offset, so a misplaced range shows.
std::string package_bytes(size_t size, unsigned seed = 1);

}  // namespace ulvara::testing
