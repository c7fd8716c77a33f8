// Which application events go to the page: only after the page said it is ready and asked to
// listen to that event, and only until the next page load.
//
//   PageEventGate gate;  gate.page_ready(); gate.listen("game-download-progress");
//   if (gate.forwards(name)) send(TRY(app_event_detail(name, payload_json)));
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "platform/expected.h"

namespace ulvara {

class PageEventGate {
 public:
  void page_loading();  // a new page: forget readiness and listeners
  void page_ready();
  void listen(std::string_view event);
  bool forwards(std::string_view event) const;

 private:
  mutable std::mutex mutex_;
  bool ready_ = false;
  std::set<std::string, std::less<>> listened_;
};

// The detail text of the page's "ulvara-bridge-event": {"event": name, "payload": payload}.
// The payload must be one JSON value.
Result<std::string> app_event_detail(std::string_view event, std::string_view payload_json);

// The detail text of "ulvara-updater-progress": {"event": "Progress", "data": {...}}.
std::string updater_progress_detail(std::string_view event, std::string_view data_json);

}  // namespace ulvara
