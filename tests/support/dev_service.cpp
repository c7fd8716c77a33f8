/*
 * Starts the service as a child process, learns its address from the first line of its log, and
 * talks to it over HTTP with libcurl. The constructor returns only once the address is known, so
 * requests can follow at once. The control helpers go through control(), control_answer(),
 * request() and send(), and control() turns a bad answer into an exception. Packages take another
 * way: they are written straight into the data folder.
 */
#include "tests/support/dev_service.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace ulvara::testing {
namespace {

const char* node_program() {
  for (const char* candidate : {"/usr/bin/node", "/usr/local/bin/node", "/usr/bin/nodejs"})
    if (::access(candidate, X_OK) == 0) return candidate;
  throw std::runtime_error("node is not installed");
}

// libcurl's write callback. Returning anything but the full byte count would make curl abort the
// transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

DevService::DevService(DevServiceOptions options) {
  if (options.folder.empty()) {
    folder_ = temporary_.emplace().path();
  } else {
    folder_ = options.folder;
    // Deletes whatever the caller's folder held, so an old log cannot be taken for this run's.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  std::string server = std::string(ULVARA_SOURCE_DIR) + "/devservice/server.js";
  std::string data = (folder_ / "data").string();
  std::string log = (folder_ / "service.log").string();
  // Tests drive the service through its control API, which answers only when asked for.
  std::vector<std::string> arguments = {node_program(), server, "--port", "0", "--data", data, "--control-api"};
  if (options.https) {
    arguments.push_back("--tls-dir");
    arguments.push_back((folder_ / "tls").string());
  }

  // These pointers borrow from `arguments`, which must not change until the exec. The list is
  // built before the fork because a child of a threaded process should not allocate memory.
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // Taken before the fork, so that the child has a value to compare its parent with.
  pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("could not start the development service");
  if (pid_ == 0) {
    // The service must not outlive a test run that crashed or was killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come; a changed parent id
    // shows that case.
    if (::getppid() != parent) ::_exit(1);
    // The descriptor itself closes at the exec, while the copies made by dup2 stay open as the
    // service's output.
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(out, STDERR_FILENO) < 0) ::_exit(1);
    ::execve(argv[0], argv.data(), environ);
    ::_exit(127);
  }

  // Up to 1200 tries 50 ms apart, so about 60 seconds. Only a line ended by a line feed counts,
  // since the log may be read in the middle of a write.
  for (int attempt = 0; attempt < 1200 && url_.empty(); ++attempt) {
    std::string text = read_file(log);
    if (auto end_of_line = text.find('\n'); end_of_line != std::string::npos) {
      if (!text.starts_with("listening ")) break;
      // "listening " is 10 characters long: with the line feed at index 31, the address is the 21
      // characters from index 10.
      url_ = text.substr(10, end_of_line - 10);
      break;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid has already reaped the child, so its id may be reused and must not be signalled
      // below.
      pid_ = -1;
      break;
    }
    ::usleep(50 * 1000);
  }
  // The destructor does not run for a constructor that throws, so a child still running has to be
  // stopped here.
  if (url_.empty()) {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    throw std::runtime_error("the development service did not start: " + read_file(log));
  }
}

DevService::~DevService() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Waits for the real end of the process: the temporary folder is removed after this body, when
  // the service no longer writes into it.
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

void DevService::add_package(const std::string& slug, const std::string& bytes,
                             const std::optional<std::string>& executable) {
  write_file(folder_ / "data" / "packages" / (slug + ".zip"), bytes);
  nlohmann::json meta = {{"version", "1.0.0"}};
  if (executable) meta["executable"] = *executable;
  write_file(folder_ / "data" / "packages" / (slug + ".json"), meta.dump());
}

std::string DevService::ticket(const std::string& slug) {
  return control("POST", "/tickets", {{"slug", slug}}).at("ticket").get<std::string>();
}

void DevService::add_fault(const nlohmann::json& fault) { control("POST", "/download-faults", fault); }
nlohmann::json DevService::downloads() { return control("GET", "/downloads").at("downloads"); }
void DevService::release_stalled() { control("POST", "/downloads/release"); }
void DevService::reset() { control("POST", "/reset"); }

std::vector<std::string> DevService::request_lines() {
  nlohmann::json log = control("GET", "/requests");
  std::vector<std::string> lines;
  for (const nlohmann::json& entry : log.at("requests")) {
    if (entry.at("method") == "OPTIONS") continue;
    const nlohmann::json& origin = entry.at("origin");
    // dump() prints a numeric status bare, giving a line such as "GET /games 200 none no-origin".
    lines.push_back(fmt::format("{} {} {} {} {}", entry.at("method").get<std::string>(),
                                entry.at("path").get<std::string>(), entry.at("status").dump(),
                                entry.at("authorization").get<std::string>(),
                                origin.is_string() ? origin.get<std::string>() : "no-origin"));
  }
  return lines;
}

HttpAnswer DevService::request(const std::string& method, const std::string& path, const nlohmann::json& body,
                               const std::string& bearer) {
  // A null body is sent as no bytes at all, not as the JSON text "null".
  return send(method, path, body.is_null() ? "" : body.dump(), "application/json", bearer);
}

HttpAnswer DevService::send(const std::string& method, const std::string& path, const std::string& sent,
                            const std::string& content_type, const std::string& bearer) {
  CURL* curl = curl_easy_init();
  std::string address = url_ + path;
  std::string received;
  curl_slist* headers = curl_slist_append(nullptr, ("content-type: " + content_type).c_str());
  if (!bearer.empty()) headers = curl_slist_append(headers, ("authorization: Bearer " + bearer).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // curl does not copy the body, so `sent` has to outlive the transfer. The explicit size lets
  // bytes of value zero through. CUSTOMREQUEST keeps the method's name, which POSTFIELDS alone
  // would make POST.
  if (method != "GET") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, sent.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sent.size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
  std::string ca = ca_file().string();
  if (url_.starts_with("https:")) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (result != CURLE_OK) return {0, nullptr, curl_easy_strerror(result)};
  // A body that is not JSON becomes null in the answer, while the raw text is kept beside it.
  nlohmann::json parsed = nlohmann::json::parse(received, nullptr, false);
  return {static_cast<int>(status), parsed.is_discarded() ? nlohmann::json() : parsed, received};
}

HttpAnswer DevService::control_answer(const std::string& method, const std::string& path, const nlohmann::json& body) {
  return request(method, "/__control" + path, body);
}

nlohmann::json DevService::control(const std::string& method, const std::string& path, const nlohmann::json& body) {
  HttpAnswer answer = control_answer(method, path, body);
  if (answer.status == 0) throw std::runtime_error("control request failed: " + answer.text);
  if (answer.status != 200)
    throw std::runtime_error("control request " + path + " answered " + std::to_string(answer.status) + ": " + answer.text);
  // Parses strictly: a 200 answer whose body is not JSON throws as well.
  return nlohmann::json::parse(answer.text);
}

std::string package_bytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  // The standard fixes this generator's sequence, so equal seeds and sizes give equal bytes in
  // every run. Each byte keeps the low eight bits of one output.
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

}  // namespace ulvara::testing
