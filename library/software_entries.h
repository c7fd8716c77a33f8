// The user's own applications beside the games: listed, added, changed, removed and started
// through library.json. Every command answers the whole list after its change, or a message.
//
//   auto entries = TRY(add_software(app, {.name = "Editor", ...}, "/opt/editor/editor.exe"));
//   TRY(launch_software(app, entries.back().id));
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_handle.h"
#include "platform/expected.h"
#include "records/software_entry.h"

namespace ulvara {

// The texts the user may change after adding an application, as received.
struct SoftwareTexts {
  std::string name;
  std::string version;
  std::string accessEmail;
  std::string price;
  std::string description;
  std::string imageUrl;
};

Result<std::vector<SoftwareEntry>> get_software(const AppHandle& app);
Result<std::vector<SoftwareEntry>> add_software(const AppHandle& app, const SoftwareTexts& texts,
                                                std::string_view executable_path);
Result<std::vector<SoftwareEntry>> update_software(const AppHandle& app, std::string_view id,
                                                   const SoftwareTexts& texts);
Result<std::vector<SoftwareEntry>> remove_software(const AppHandle& app, std::string_view id);
Status launch_software(const AppHandle& app, std::string_view id);

// True when an entry's path has the same bytes as `path` once ASCII A-Z are folded to a-z.
bool find_software_by_path(const std::vector<SoftwareEntry>& entries, std::string_view path);

// The id of an entry created at `now`: milliseconds since 1970 as decimal text.
Result<std::string> software_id_at(std::chrono::system_clock::time_point now);

}  // namespace ulvara
