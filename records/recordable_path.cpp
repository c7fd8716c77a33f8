/*
 * Accepts a path that is valid UTF-8 as a whole; otherwise walks it from the front to the first
 * invalid name and words the refusal around the path up to there.
 */
#include "records/recordable_path.h"

#include <fmt/format.h>

#include "platform/utf8.h"

namespace ulvara {

Status check_recordable_path(const Path& path, RecordedPath what) {
  if (is_valid_utf8(path.native())) return {};
  // The first name at fault: the folder to rename may lie above the path's own name.
  Path named;
  for (const Path& part : path) {
    named /= part;
    if (!is_valid_utf8(part.native())) break;
  }
  // For /w/caf\xE9/Game.exe the walk stops at /w/caf\xE9, short of the whole path, so the text
  // says folder even when `what` is a file.
  bool own_name = named == path;
  bool file = own_name && what != RecordedPath::folder && what != RecordedPath::data_folder;
  // game_file and package_file are tested before `file`, so their advice stays the same when a
  // folder above is at fault.
  std::string_view advice = what == RecordedPath::data_folder    ? "Rename it or choose another data folder (XDG_DATA_HOME)."
                            : what == RecordedPath::game_file    ? "Rename it."
                            : what == RecordedPath::package_file ? "The package cannot be installed."
                            : file                               ? "Rename it or choose another file."
                                                                 : "Rename it or choose another folder.";
  return fail(fmt::format("The {} {} has a name that is not valid UTF-8 and cannot be recorded. {}",
                          file ? "file" : "folder", utf8_lossy(named.native()), advice));
}

}  // namespace ulvara
