/*
 * Builds and parses the names of working folders, tracks which runs of this process are still
 * going, and deletes folders by way of such a name. One table of activities serves both writing
 * and parsing. start_run records a suffix in a mutex-guarded set, the ActiveRun's destructor takes
 * it out again, and belongs_to_an_active_run looks a parsed folder up there. discard_folder opens
 * the parent and hands over to discard_folder_at, which renames under a run of its own before
 * removing.
 */
#include "records/working_folders.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <mutex>
#include <set>
#include <utility>

#include "platform/system_clock.h"

namespace ulvara {
namespace {

// No identifier holds it, so no game's folder ever carries a working name.
constexpr char kMarker = '~';

struct Activity {
  WorkingFolderKind kind;
  std::string_view word;
  bool has_suffix;
};

// The restore's fixed ".previous" is tried after the install's ".previous-{suffix}".
constexpr std::array<Activity, 10> kActivities{{
    {WorkingFolderKind::installing, "installing", true},
    {WorkingFolderKind::install_previous, "previous", true},
    {WorkingFolderKind::registering, "registering", true},
    {WorkingFolderKind::deleting, "deleting", true},
    {WorkingFolderKind::uninstalling, "uninstalling", true},
    {WorkingFolderKind::moving, "moving", true},
    {WorkingFolderKind::moved, "moved", true},
    {WorkingFolderKind::backing_up, "backing-up", true},
    {WorkingFolderKind::restore_temp, "restore-temp", false},
    {WorkingFolderKind::restore_previous, "previous", false},
}};

// The table has a row for each kind of the enum; the last return only serves a value outside it.
const Activity& activity_of(WorkingFolderKind kind) {
  for (const auto& activity : kActivities)
    if (activity.kind == kind) return activity;
  return kActivities.front();
}

std::string decimal(unsigned __int128 value) {
  std::string digits;
  // Remainders come lowest digit first, hence the insertion at the front; testing after the body
  // gives "0" for zero.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// "{pid}-{ns}": the process identifier, when the text is such a suffix.
std::optional<uint32_t> suffix_process(std::string_view suffix) {
  size_t dash = suffix.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view pid = suffix.substr(0, dash), ns = suffix.substr(dash + 1);
  if (!all_digits(pid) || !all_digits(ns)) return std::nullopt;
  uint32_t value = 0;
  // Digits alone are not enough: 99999999999 does not fit 32 bits, and from_chars reports that as
  // an error. The nanoseconds are checked as digits but not converted.
  auto [end, error] = std::from_chars(pid.data(), pid.data() + pid.size(), value);
  if (error != std::errc() || end != pid.data() + pid.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string RunSuffix::text() const { return fmt::format("{}-{}", process_id, decimal(nanoseconds)); }

namespace {

struct ActiveRuns {
  std::mutex mutex;
  std::set<std::string> suffixes;
};

ActiveRuns& active_runs() {
  static ActiveRuns runs;
  return runs;
}

}  // namespace

ActiveRun::ActiveRun(RunSuffix suffix) : suffix_(suffix) {}

// The moved-from run goes inactive, so the suffix is erased once, by the last owner. start_run
// relies on this too: its temporary is destroyed while the lock is still held, and a destructor
// that locked again would deadlock.
ActiveRun::ActiveRun(ActiveRun&& other) noexcept
    : suffix_(other.suffix_), active_(std::exchange(other.active_, false)) {}

ActiveRun::~ActiveRun() {
  if (!active_) return;
  std::lock_guard lock(active_runs().mutex);
  active_runs().suffixes.erase(suffix_.text());
}

Result<ActiveRun> start_run() {
  unsigned __int128 now = TRY(nanoseconds_since_1970());
  RunSuffix suffix{current_process_id(), now};
  std::lock_guard lock(active_runs().mutex);
  // Two runs in one nanosecond: the later one takes the next.
  while (!active_runs().suffixes.insert(suffix.text()).second) ++suffix.nanoseconds;
  return ActiveRun(suffix);
}

bool belongs_to_an_active_run(const WorkingFolder& folder) {
  // Runs of other processes answer false here, as do the restore's names, which carry no process;
  // false alone does not mean a leftover.
  if (!folder.process_id || *folder.process_id != current_process_id()) return false;
  std::lock_guard lock(active_runs().mutex);
  return active_runs().suffixes.contains(folder.run);
}

std::string working_folder_name(WorkingFolderKind kind, std::string_view base, const RunSuffix* run) {
  const Activity& activity = activity_of(kind);
  if (!activity.has_suffix || !run) return fmt::format(".{}{}{}", base, kMarker, activity.word);
  return fmt::format(".{}{}{}-{}", base, kMarker, activity.word, run->text());
}

// A legacy folder's sibling stays legacy: ".1.0.previous-12-34" asked for installing gives
// ".1.0.installing-12-34".
std::string sibling_name(const WorkingFolder& folder, WorkingFolderKind kind) {
  const Activity& activity = activity_of(kind);
  char marker = folder.legacy ? '.' : kMarker;
  if (!activity.has_suffix || folder.run.empty()) return fmt::format(".{}{}{}", folder.base, marker, activity.word);
  return fmt::format(".{}{}{}-{}", folder.base, marker, activity.word, folder.run);
}

namespace {

// ".{base}{marker}{word}" or ".{base}{marker}{word}-{run}".
std::optional<WorkingFolder> parse_with_marker(std::string_view name, char marker_char) {
  if (!name.starts_with('.')) return std::nullopt;
  for (const auto& activity : kActivities) {
    std::string marker = fmt::format("{}{}", marker_char, activity.word);
    std::optional<uint32_t> process;
    std::string_view run;
    size_t at;
    if (activity.has_suffix) {
      // The last marker counts, since a base may hold an activity's word itself. In
      // ".1.0~moved-5-6" the marker is at 4, the run is "5-6" and the base is characters 1 to 3,
      // "1.0". A marker at 0 is the name's own leading dot, with no base before it.
      at = name.rfind(marker + "-");
      if (at == std::string_view::npos || at == 0) continue;
      run = name.substr(at + marker.size() + 1);
      process = suffix_process(run);
      if (!process) continue;
    } else {
      if (!name.ends_with(marker) || name.size() == marker.size()) continue;
      at = name.size() - marker.size();
    }
    std::string_view base = name.substr(1, at - 1);
    // "..previous" gets this far with at = 1 and nothing between its two dots.
    if (base.empty()) continue;
    return WorkingFolder{activity.kind, std::string(base), process, std::string(run), marker_char != kMarker};
  }
  return std::nullopt;
}

}  // namespace

std::optional<WorkingFolder> parse_working_folder_name(std::string_view name) {
  if (auto current = parse_with_marker(name, kMarker)) return current;
  return parse_with_marker(name, '.');
}

SysStatus discard_folder(FileSystem& fs, const Path& folder) {
  auto there = fs.link_status(folder);
  if (!there) return there.error().not_found() ? SysStatus{} : std::unexpected(there.error());
  Path holder = folder.parent_path();
  // A bare relative name has an empty parent path, which stands for the current directory.
  auto parent = fs.open_directory(holder.empty() ? Path(".") : holder, /*follow_last=*/true);
  if (!parent) return std::unexpected(parent.error());
  return discard_folder_at(**parent, folder.filename().native(), folder);
}

SysStatus discard_folder_at(FolderHandle& parent, std::string_view name, const Path& shown) {
  auto there = parent.entry_status(name);
  if (!there) return there.error().not_found() ? SysStatus{} : std::unexpected(there.error());
  // Held until the function returns, so that belongs_to_an_active_run counts the trash folder as
  // in use during the removal.
  auto run = start_run();
  if (!run) return sys_fail(EINVAL);
  // A working folder keeps what it belongs to: ".1.0~previous" becomes ".1.0~deleting-…".
  std::string base(name);
  if (auto working = parse_working_folder_name(name)) base = working->base;
  std::string trash = working_folder_name(WorkingFolderKind::deleting, base, &run->suffix());
  if (auto moved = parent.rename_no_replace(name, trash); !moved) return moved;
  (void)parent.sync();
  // By now the original name is gone, so a failed removal leaves its remains under the deleting
  // name only.
  return remove_tree_at(parent, trash, shown.parent_path() / trash);
}

}  // namespace ulvara
