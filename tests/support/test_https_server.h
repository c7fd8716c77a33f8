// A small HTTPS server on a free loopback port with its own test CA, serving fixed bodies.
//
//   TestHttpsServer server(folder);
//   server.serve("/latest.json", manifest_text);
//   client settings: .ca_file = server.ca_file();   url: server.url("/latest.json")
#pragma once

#include <httplib.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace ulvara::testing {

class TestHttpsServer {
 public:
  explicit TestHttpsServer(const std::filesystem::path& folder);
  ~TestHttpsServer();

  void serve(const std::string& path, std::string body);
  // Answers `path` with 302 and `location`.
  void redirect(const std::string& path, std::string location);
  std::string url(const std::string& path) const;
  const std::filesystem::path& ca_file() const { return ca_file_; }

 private:
  std::filesystem::path ca_file_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, std::string> bodies_;
  std::map<std::string, std::string> redirects_;
};

}  // namespace ulvara::testing
