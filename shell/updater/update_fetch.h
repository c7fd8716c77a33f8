// Whole files from the update service through the program's one HTTP client: HTTPS only
// (redirects included), a size cap, the test-only certificate authority when the settings name
// one, and the stall time-out of downloads.
//
//   std::string manifest = TRY(fetch_update_file(app, {.url = url, .max_bytes = 1 << 20}, {}));
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/app_handle.h"

namespace ulvara {

struct UpdateProgressObserver {
  std::function<void(std::optional<uint64_t> content_length)> started;
  std::function<void(size_t chunk_length)> progress;
  std::function<void()> finished;
};

struct UpdateFileRequest {
  std::string url;
  uint64_t max_bytes = 0;
  std::optional<Path> test_ca_file;
};

// The whole body of a 2xx answer. `observer.started` is called once the answer is accepted,
// `observer.progress` for every piece; `finished` is left to the caller.
Result<std::string> fetch_update_file(const AppHandle& app, const UpdateFileRequest& request,
                                      const UpdateProgressObserver& observer);

}  // namespace ulvara
