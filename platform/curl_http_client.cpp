// The HTTP client over libcurl's multi interface: the caller drives the transfer in bounded
// waits. Received body pieces are queued as curl delivers them; when the queue is full the
// transfer is paused, so memory stays bounded however slowly the caller writes.

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include <fmt/format.h>

#include "platform/http_client.h"

namespace ulvara {
namespace {

using Clock = std::chrono::steady_clock;

// Body pieces held before the transfer is paused (curl hands over at most 16 KiB at a time).
constexpr size_t kQueuedPieceLimit = 64;
// A paused transfer goes on once the queue is down to this: curl then hands over all it holds
// at once. Going on at every piece taken made curl keep its held data by copying it again
// and again (a fifth of a fast download's time).
constexpr size_t kResumeQueueSize = kQueuedPieceLimit / 2;
// What curl reads from the socket at once, before it cuts the data into pieces.
constexpr long kReceiveBufferBytes = 256 * 1024;

// Changes A to Z only, whatever the locale. Header names go through it both when stored and when
// looked up, which makes the lookup ignore case.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The end also loses CR and LF, so the bare "\r\n" that closes a header block becomes empty, which
// on_header relies on. The result points into the caller's text.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// Form encoding, byte by byte: "a b&c" becomes "a+b%26c". The loop variable is unsigned so that
// bytes above 127 give two hex digits instead of a negative number.
std::string encode_query_value(std::string_view value) {
  std::string out;
  for (unsigned char c : value) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// Names and values are both encoded, so neither can break the query apart: {a: 1, b: "x y"} adds
// "?a=1&b=x+y".
std::string full_address(const HttpRequest& request) {
  std::string url = request.url;
  char separator = '?';
  for (const auto& [name, value] : request.query) {
    url += separator;
    url += encode_query_value(name);
    url += '=';
    url += encode_query_value(value);
    separator = '&';
  }
  return url;
}

Result<std::string> read_whole_file(const Path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(fmt::format("Could not read the certificate file {}: {}", path_text(path), io_error_text(errno)));
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

// Several threads may make their first request together; call_once makes the others wait until
// curl's global state is ready.
void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One GET transfer: start once, then wait_for_head until it gives true, then next_piece until the
// end. There is no thread behind it: curl's callbacks run inside the calls made here, on the
// caller's thread, so the members need no lock. The object must not move after start, since curl
// holds pointers to it.
class CurlExchange final : public HttpExchange {
 public:
  CurlExchange(std::string address, std::string shown_address, std::string extra_ca_pem)
      : address_(std::move(address)), shown_address_(std::move(shown_address)), extra_ca_pem_(std::move(extra_ca_pem)) {}

  // The easy handle has to leave the multi handle before either is cleaned up, and the header list
  // goes last because curl uses it without copying it. The null checks cover a start that failed
  // halfway.
  ~CurlExchange() override {
    if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
    curl_slist_free_all(header_list_);
  }

  // Only prepares the transfer: nothing is sent until drive runs, so connection errors come out of
  // wait_for_head.
  Status start(const HttpRequest& request) {
    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
    if (!easy_ || !multi_) return fail("Could not start an HTTP request: out of memory");
    for (const auto& [name, value] : request.headers)
      header_list_ = curl_slist_append(header_list_, fmt::format("{}: {}", name, value).c_str());
    // Emptied so that client_error_text can tell whether curl wrote a message of its own.
    error_buffer_[0] = '\0';
    curl_easy_setopt(easy_, CURLOPT_URL, address_.c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    const char* protocols = request.https_only ? "https" : "http,https";
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, protocols);
    if (request.max_redirects > 0) {
      follows_redirects_ = true;
      curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
      // The same protocols apply to redirects, so an https_only request cannot be led on to plain
      // http.
      curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    }
    // Keeps curl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_);
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlExchange::on_header);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlExchange::on_body);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    if (!extra_ca_pem_.empty()) {
      curl_easy_setopt(easy_, CURLOPT_SSL_CTX_FUNCTION, &CurlExchange::on_ssl_context);
      curl_easy_setopt(easy_, CURLOPT_SSL_CTX_DATA, this);
    }
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return fail("Could not start an HTTP request");
    return {};
  }

  // False means that no head came in time and the caller may ask again. The deadline is looked at
  // only after a round of drive, so even a wait of zero lets the transfer advance.
  Result<bool> wait_for_head(std::chrono::milliseconds wait) override {
    auto deadline = Clock::now() + wait;
    for (;;) {
      if (head_complete_) return true;
      if (finished_) return finished_without_head();
      TRY(drive(deadline));
      if (!head_complete_ && !finished_ && Clock::now() >= deadline) return false;
    }
  }

  const HttpHead& head() const override { return head_; }

  // Queued pieces go out before the end or an error is reported, so data received ahead of a
  // failure still reaches the reader. As in wait_for_head, a wait of zero makes one round.
  Result<BodyPiece> next_piece(std::chrono::milliseconds wait) override {
    // Ends the life of the bytes given out by the previous call: their buffer becomes free for
    // reuse.
    recycle_current();
    auto deadline = Clock::now() + wait;
    for (;;) {
      // Has to come before the queue is read: with 64 pieces queued, calls take them down to 32
      // and the next one resumes the transfer.
      if (paused_ && ready_.size() <= kResumeQueueSize) resume_transfer();
      if (!ready_.empty()) return take_ready();
      if (finished_) return finished_body();
      TRY(drive(deadline));
      if (ready_.empty() && !finished_ && Clock::now() >= deadline) return BodyPiece{BodyPiece::nothing_yet, {}};
    }
  }

 private:
  // One round of the transfer: let curl work, then wait for the socket until `deadline`.
  Status drive(Clock::time_point deadline) {
    int running = 0;
    bool had_head = head_complete_;
    if (curl_multi_perform(multi_, &running) != CURLM_OK) return fail(client_error_text(CURLE_RECV_ERROR));
    collect_finished();
    // Returns without waiting when this round brought something the caller can use; polling first
    // would hold back data that is already here.
    if (finished_ || !ready_.empty() || head_complete_ != had_head) return {};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return {};
    // Each poll lasts a second at most, then the caller's loop comes round again: a wait of 2500
    // ms on a silent network takes polls of about 1000, 1000 and 500 ms.
    if (curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::min<long long>(left, 1000)), nullptr) != CURLM_OK)
      return fail(client_error_text(CURLE_RECV_ERROR));
    return {};
  }

  // The multi handle carries just this one transfer, so a "done" message is always about it.
  // result_ means something only once finished_ is set.
  void collect_finished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      finished_ = true;
      result_ = message->data.result;
    }
  }

  // The transfer ended before on_header completed a head. An error is reported as such; after a
  // success the status comes from curl and the head is completed with the headers gathered so far.
  Result<bool> finished_without_head() {
    if (result_ != CURLE_OK) return fail(client_error_text(result_));
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    complete_head(static_cast<int>(status));
    return true;
  }

  // Reached only with the queue empty. finished_ stays set, so asking again after the end gives
  // the same answer.
  Result<BodyPiece> finished_body() {
    // A connection closed before Content-Length bytes came is an early end of the body,
    // which the reader tells from a complete one by counting.
    if (result_ == CURLE_OK || result_ == CURLE_PARTIAL_FILE) return BodyPiece{BodyPiece::end, {}};
    return fail(client_error_text(result_));
  }

  void complete_head(int status) {
    head_.status = status;
    head_.headers = std::move(block_headers_);
    // Curl reports -1 when the reply does not tell its length; content_length is then left as it
    // was.
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
      head_.content_length = static_cast<uint64_t>(length);
    head_complete_ = true;
  }

  BodyPiece take_ready() {
    // The piece moves into current_ before the view is made: a short string keeps its bytes inside
    // the object, so a view taken earlier would point at the wrong place.
    current_ = std::move(ready_.front());
    ready_.pop_front();
    return BodyPiece{BodyPiece::data, current_};
  }

  void recycle_current() {
    if (current_.capacity() == 0) return;
    // Clearing keeps the allocated memory, which on_body then fills again instead of allocating
    // for each piece.
    current_.clear();
    spare_.push_back(std::move(current_));
    current_ = {};
  }

  void resume_transfer() {
    // Cleared before the call, because on_body may run inside it, fill the queue and set the flag
    // again. Clearing it afterwards would lose that pause, and the transfer would never be
    // resumed.
    paused_ = false;
    curl_easy_pause(easy_, CURLPAUSE_CONT);  // may hand over held data through on_body at once
  }

  std::string client_error_text(CURLcode code) const {
    // Curl's own message names details such as the host; the general text for the code is used
    // when it left none.
    std::string text = error_buffer_[0] != '\0' ? std::string(error_buffer_) : std::string(curl_easy_strerror(code));
    // The address may carry a ticket in its query: never show it.
    for (size_t at = text.find(address_); at != std::string::npos; at = text.find(address_, at))
      text.replace(at, address_.size(), shown_address_);
    return text;
  }

  // Curl calls this once per header line. Every path returns the full length, since any other
  // number makes curl abort the transfer.
  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<CurlExchange*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      // A new reply block (an interim 1xx reply comes before the final one).
      self->block_headers_.clear();
      // The three characters after the first space are the status: "HTTP/1.1 200 OK" and "HTTP/2
      // 200" both give 200. A line without a space gives 0, which never completes a head.
      auto space = line.find(' ');
      self->block_status_ = space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
      return line.size();
    }
    if (trim_blanks(line).empty()) {
      // An empty line closes the block. With redirects allowed, 302 with a location followed by
      // 200 yields the head of the 200; with none allowed, the 302 itself is the head. Once a head
      // is complete, later blocks cannot replace it.
      if (self->block_status_ >= 200 && !self->head_complete_ && !self->is_followed_redirect())
        self->complete_head(self->block_status_);
      return line.size();
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return line.size();
    // Repeated headers each keep their own entry in order of arrival; the value's case is left
    // alone.
    self->block_headers_.emplace_back(lower_ascii(trim_blanks(line.substr(0, colon))),
                                      std::string(trim_blanks(line.substr(colon + 1))));
    return line.size();
  }

  // curl follows a 3xx reply that names a location when the request allows redirects: the
  // head is the one of the reply it ends at.
  bool is_followed_redirect() const {
    // A 3xx reply without a location, such as a usual 304, is not followed and so counts as final.
    if (!follows_redirects_ || block_status_ < 300 || block_status_ > 399) return false;
    return std::ranges::any_of(block_headers_,
                               [](const auto& header) { return header.first == "location" && !header.second.empty(); });
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<CurlExchange*>(user);
    // Nothing is lost by refusing the piece: curl keeps it and delivers it again after the resume.
    // At 16 KiB a piece, 64 of them hold at most 1 MiB.
    if (self->ready_.size() >= kQueuedPieceLimit) {
      self->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    std::string piece;
    if (!self->spare_.empty()) {
      piece = std::move(self->spare_.back());
      self->spare_.pop_back();
    }
    piece.assign(data, size * count);
    self->ready_.push_back(std::move(piece));
    return size * count;
  }

  // Curl calls this while it sets up a TLS connection; an error code makes the transfer fail. The
  // certificates are added to the store the context already has, so the ones loaded there stay
  // valid.
  static CURLcode on_ssl_context(CURL*, void* context, void* user) {
    auto* self = static_cast<CurlExchange*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
    // Reads straight from extra_ca_pem_ without copying, so that string has to outlive the BIO.
    BIO* bio = BIO_new_mem_buf(self->extra_ca_pem_.data(), static_cast<int>(self->extra_ca_pem_.size()));
    if (!bio) return CURLE_SSL_CACERT_BADFILE;
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!infos) return CURLE_SSL_CACERT_BADFILE;
    int added = 0;
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
      X509_INFO* info = sk_X509_INFO_value(infos, i);
      // PEM text may also hold keys, whose entries have no x509 and are skipped. The store takes
      // its own reference, so freeing the list below leaves the added certificates in place.
      if (info->x509 && X509_STORE_add_cert(store, info->x509) == 1) ++added;
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    // Text without one usable certificate is an error, so the connection does not go on without
    // the authority that was asked for.
    return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
  }

  // The full address with its query, as sent; shown_address_ is the form without it for error
  // texts.
  std::string address_;
  std::string shown_address_;
  std::string extra_ca_pem_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* header_list_ = nullptr;
  char error_buffer_[CURL_ERROR_SIZE];

  bool follows_redirects_ = false;
  // Status and headers of the block being read now; complete_head copies or moves them into head_
  // once the block proves to be the final one.
  int block_status_ = 0;
  std::vector<std::pair<std::string, std::string>> block_headers_;
  HttpHead head_;
  bool head_complete_ = false;

  // Buffers go round in a circle: on_body fills one into ready_, take_ready moves it to current_,
  // recycle_current puts it into spare_, and on_body takes it from there.
  std::deque<std::string> ready_;
  std::vector<std::string> spare_;
  std::string current_;
  bool paused_ = false;
  bool finished_ = false;
  CURLcode result_ = CURLE_OK;
};

class CurlHttpClient final : public HttpClient {
 public:
  // Returns before anything is sent. A failure here means that the certificate file could not be
  // read or that curl could not be set up.
  Result<std::unique_ptr<HttpExchange>> get(const HttpRequest& request) override {
    initialise_curl_once();
    std::string extra_ca;
    if (request.extra_ca_file) extra_ca = TRY(read_whole_file(*request.extra_ca_file));
    auto exchange = std::make_unique<CurlExchange>(full_address(request), address_without_query(request.url), std::move(extra_ca));
    TRY(exchange->start(request));
    return std::unique_ptr<HttpExchange>(std::move(exchange));
  }
};

}  // namespace

// Stored names are in lower case already, so only the wanted one is converted. Of repeated headers
// the first is returned.
std::optional<std::string> HttpHead::header(std::string_view name) const {
  std::string wanted = lower_ascii(name);
  for (const auto& [key, value] : headers)
    if (key == wanted) return value;
  return std::nullopt;
}

std::string address_without_query(std::string_view url) {
  return std::string(url.substr(0, url.find_first_of("?#")));
}

bool is_https_url(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size() || lower_ascii(url.substr(0, kScheme.size())) != kScheme) return false;
  char first = url[kScheme.size()];
  return first != '/' && first != '?' && first != '#';
}

// The client keeps no state between requests, so one instance serves all callers.
HttpClient& real_http_client() {
  static CurlHttpClient client;
  return client;
}

}  // namespace ulvara
