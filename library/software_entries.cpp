/*
 * Works on the stored list of applications. A command that changes it loads the whole list, edits
 * that copy in memory, saves it and returns it, so a refusal or a failed load ends before anything
 * is written. Adding compares executable paths, while updating, removing and launching look for an
 * exact id. Launching only reads the list and passes the saved path to start_program.
 */
#include "library/software_entries.h"

#include <fmt/format.h>

#include <algorithm>

#include "library/folder_checks.h"
#include "library/program_start.h"
#include "platform/utf8.h"
#include "records/exe_finder.h"
#include "records/game_rules.h"
#include "records/list_store.h"

namespace ulvara {
namespace {

constexpr const char* kNotFoundText = "Application not found in the library.";

std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

// Shifts A-Z only, so 'G' becomes 'g'. Other bytes, including those of UTF-8 letters, pass
// unchanged whatever the locale.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The sizes must be compared first: std::equal reads as many characters from b as a has.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// The pointer leads into the vector and is valid only until entries are added or removed. With a
// repeated id the earliest entry is the one found.
SoftwareEntry* first_with_id(std::vector<SoftwareEntry>& entries, std::string_view id) {
  auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == id; });
  return it == entries.end() ? nullptr : &*it;
}

}  // namespace

bool find_software_by_path(const std::vector<SoftwareEntry>& entries, std::string_view path) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const auto& e) { return equal_ignoring_ascii_case(e.executablePath, path); });
}

Result<std::string> software_id_at(std::chrono::system_clock::time_point now) {
  auto since_epoch = now.time_since_epoch();
  // Checked before the conversion, which rounds towards zero: one nanosecond before 1970 would
  // otherwise become 0 and pass.
  if (since_epoch.count() < 0) return fail(kClockErrorText);
  auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return std::to_string(milliseconds);
}

Result<std::vector<SoftwareEntry>> get_software(const AppHandle& app) { return load_software_entries(app); }

Result<std::vector<SoftwareEntry>> add_software(const AppHandle& app, const SoftwareTexts& texts,
                                                std::string_view executable_path) {
  // Trimming comes before the checks, so a name or path of blanks counts as empty.
  std::string name = trimmed(texts.name);
  std::string version = trimmed(texts.version);
  std::string path = trimmed(executable_path);
  if (path.empty() || name.empty()) return fail("Enter an application name and its .exe path.");
  if (!is_existing_file(*app.fs, Path(path))) return fail("That file could not be found. Check the path and try again.");
  // Only the last part of the path is examined, and only once the file is known to exist: a
  // missing file is reported as missing whatever its extension.
  if (!has_exe_extension(Path(path).filename().native()))
    return fail("For this Windows build, select an .exe application.");

  auto entries = TRY(load_software_entries(app));
  if (find_software_by_path(entries, path)) return fail("That application is already in your library.");
  std::string id = TRY(software_id_at(std::chrono::system_clock::now()));
  // A blank version is stored as "Not specified" here, while update_software stores it as empty
  // text.
  entries.push_back({std::move(id), std::move(name), version.empty() ? "Not specified" : std::move(version),
                     std::move(path), trimmed(texts.accessEmail), trimmed(texts.price), trimmed(texts.description),
                     trimmed(texts.imageUrl)});
  TRY(save_software_entries(app, entries));
  return entries;
}

Result<std::vector<SoftwareEntry>> update_software(const AppHandle& app, std::string_view id,
                                                   const SoftwareTexts& texts) {
  auto entries = TRY(load_software_entries(app));
  // The id is looked up before the texts are checked, so an unknown id is reported even when the
  // name is empty too.
  SoftwareEntry* entry = first_with_id(entries, id);
  if (!entry) return fail(kNotFoundText);
  std::string name = trimmed(texts.name);
  if (name.empty()) return fail("Application name cannot be empty.");
  // The prefix is checked on the text as received: a blank before it is refused.
  std::string image_url = trimmed(texts.imageUrl);
  if (!image_url.empty() && !texts.imageUrl.starts_with("https://")) return fail("Image URL must use HTTPS.");

  // Every check has passed by now. The id and the executable path are left as they were.
  entry->name = std::move(name);
  entry->version = trimmed(texts.version);
  entry->accessEmail = trimmed(texts.accessEmail);
  entry->price = trimmed(texts.price);
  entry->description = trimmed(texts.description);
  entry->imageUrl = std::move(image_url);
  TRY(save_software_entries(app, entries));
  return entries;
}

Result<std::vector<SoftwareEntry>> remove_software(const AppHandle& app, std::string_view id) {
  auto entries = TRY(load_software_entries(app));
  // The size tells whether anything matched. All entries with the id are removed, not just the
  // first.
  size_t before = entries.size();
  remove_software_with_id(entries, id);
  if (entries.size() == before) return fail(kNotFoundText);
  TRY(save_software_entries(app, entries));
  return entries;
}

Status launch_software(const AppHandle& app, std::string_view id) {
  auto entries = TRY(load_software_entries(app));
  const SoftwareEntry* entry = first_with_id(entries, id);
  if (!entry) return fail(kNotFoundText);
  if (!is_existing_file(*app.fs, Path(entry->executablePath))) return fail("The executable is no longer at its saved location.");
  // A relative path counts from the launcher's current folder, where the process also starts.
  Path program = entry->executablePath;
  if (program.is_relative()) {
    auto absolute = app.fs->canonical(program);
    if (!absolute) return fail(fmt::format("Could not start the application: {}", absolute.error().message()));
    program = *absolute;
  }
  if (auto started = start_program(app, program, std::nullopt); !started)
    return fail(fmt::format("Could not start the application: {}", started.error()));
  return {};
}

}  // namespace ulvara
