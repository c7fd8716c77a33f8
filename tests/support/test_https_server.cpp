/*
 * Makes a throwaway CA and server certificate with openssl, then answers HTTPS requests from a
 * thread of its own. The handler looks paths up in two maps that serve() and redirect() fill, so a
 * test can change answers while the server runs; one mutex guards both maps. The constructor
 * returns only once the server is running, and the destructor stops it before the maps go away.
 */
#include "tests/support/test_https_server.h"

#include "tests/support/minisign_tool.h"
#include "tests/support/temp_folder.h"

namespace ulvara::testing {

namespace {

// A CA and a server certificate for 127.0.0.1 signed by it.
void make_certificates(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  // The quote opened here is closed after each file name, as in '/tmp/a b/ca.key', so spaces in
  // the folder are harmless. The folder's path must hold no single quote itself.
  std::string f = "'" + folder.string() + "/";
  write_file(folder / "server.ext", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
  run_fixture_command("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=ULVARA Test CA' -keyout " + f +
                      "ca.key' -out " + f + "ca.pem' -addext basicConstraints=critical,CA:TRUE" +
                      " -addext keyUsage=critical,keyCertSign,cRLSign");
  run_fixture_command("openssl req -newkey rsa:2048 -nodes -subj '/CN=127.0.0.1' -keyout " + f + "server.key' -out " +
                      f + "server.csr'");
  run_fixture_command("openssl x509 -req -days 2 -in " + f + "server.csr' -CA " + f + "ca.pem' -CAkey " + f +
                      "ca.key' -CAcreateserial -extfile " + f + "server.ext' -out " + f + "server.pem'");
}

}  // namespace

TestHttpsServer::TestHttpsServer(const std::filesystem::path& folder) : ca_file_(folder / "ca.pem") {
  make_certificates(folder);
  server_ = std::make_unique<httplib::SSLServer>((folder / "server.pem").c_str(), (folder / "server.key").c_str());
  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    // Redirects are looked up first, so a path given to both maps answers 302.
    if (auto redirect = redirects_.find(request.path); redirect != redirects_.end()) {
      response.set_redirect(redirect->second, 302);
      return;
    }
    auto found = bodies_.find(request.path);
    if (found == bodies_.end()) {
      response.status = 404;
      response.set_content("no such file", "text/plain");
      return;
    }
    response.set_content(found->second, "application/octet-stream");
  });
  // The handshake waits as long as reading does: a loaded machine or a sanitizer build's client
  // may take longer than the library's 5 seconds, which would read as a refused connection.
  server_->set_read_timeout(120, 0);
  server_->set_write_timeout(120, 0);
  // Binding before the thread starts means port_ is final when url() reads it.
  port_ = server_->bind_to_any_port("127.0.0.1");
  // The wait below also serves the destructor, since stop() acts only on a running server and
  // join() would otherwise never return.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestHttpsServer::~TestHttpsServer() {
  server_->stop();
  thread_.join();
}

void TestHttpsServer::serve(const std::string& path, std::string body) {
  std::lock_guard lock(mutex_);
  bodies_[path] = std::move(body);
}

void TestHttpsServer::redirect(const std::string& path, std::string location) {
  std::lock_guard lock(mutex_);
  redirects_[path] = std::move(location);
}

std::string TestHttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace ulvara::testing
