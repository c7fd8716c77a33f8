// The one request for a game package and every check that decides whether its download may
// start: resume negotiation, status, the trusted headers, the size limit and free space.
// While it waits for the server it looks at the download's pause and cancel requests.
//
//   auto outcome = TRY(request_package(app, control, request));
//   if (auto* stopped = std::get_if<RequestStopped>(&outcome)) …
//   PackageReply& reply = std::get<PackageReply>(outcome);   // body not read yet
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "install/download_control.h"
#include "install/download_files.h"
#include "install/download_stop.h"
#include "platform/app_handle.h"
#include "platform/http_client.h"

namespace ulvara {

// The largest package accepted: 8 GiB.
inline constexpr uint64_t kPackageSizeLimit = 8ull * 1024 * 1024 * 1024;
inline constexpr const char* kPackageTooLargeText = "The download exceeds the 8 GB package limit.";
// Of a refused request's body only this much is read, enough for the characters shown.
inline constexpr size_t kRefusalBodyBytes = 4096;
inline constexpr size_t kRefusalBodyChars = 240;

struct PackageRequest {
  std::string slug;    // passed the identifier rule, so it goes into the address as it is
  std::string ticket;  // 1 to 4096 bytes; sent in the query, never shown
  uint64_t resume_offset = 0;
  DownloadFiles files;
  std::optional<std::string> install_directory;  // the setting; else <data>/games
  Path data_folder;
  // The root of the game's current folder when it is recorded there: its new version goes
  // beside the others, whatever the settings say (install/game_placement.h).
  std::optional<Path> game_root;
};

struct PackageReply {
  std::unique_ptr<HttpExchange> reply;  // status 200 or 206, head read, body unread
  uint64_t resume_offset = 0;           // 0 when the resume was abandoned (files discarded)
  uint64_t total = 0;                   // package size, at most kPackageSizeLimit
  std::string expected_sha256;          // 64 lower-case hexadecimal digits
  std::optional<std::string> declared_executable;
  Path install_root;                    // exists after the call
};

// A stop request that came while the server had not answered yet.
struct RequestStopped {
  DownloadStop stop;
  uint64_t resume_offset = 0;  // 0 when the resume had been abandoned before it (files discarded)
};

using PackageOutcome = std::variant<PackageReply, RequestStopped>;

Result<PackageOutcome> request_package(const AppHandle& app, const DownloadControl& control,
                                       const PackageRequest& request);

// Waits for the reply head in slices, looking at the stop requests between them; a server
// that stays silent for the stall time-out ends the wait with a failure text.
Result<std::optional<DownloadStop>> wait_for_reply_head(const AppHandle& app, const DownloadControl& control,
                                                        HttpExchange& exchange);

// The start of a refused reply's body as text for its message: at most kRefusalBodyBytes
// read, invalid UTF-8 replaced, cut to kRefusalBodyChars characters; empty when unreadable.
std::string refusal_body_text(const AppHandle& app, const DownloadControl& control, BodySource& body);

// The failure text of a connection that sent nothing for the stall time-out.
std::string stall_text(std::string_view what, std::chrono::milliseconds timeout);

}  // namespace ulvara
